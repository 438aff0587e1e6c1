#include "export/docx_writer.h"

#include "error.h"
#include "export/file_write.h"
#include "export/parallel_deflate.h"
#include "export/safe_name.h"
#include "export/zip_archive.h"

#include <QFileInfo>

namespace tolvane {

namespace {

constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr int kLevel = 9; // deflate level of every part
constexpr char kMain[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

QByteArray contentTypes() {
    return QByteArray(kDecl) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/word/document.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "<Override PartName=\"/word/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
           "<Override PartName=\"/word/fontTable.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>"
           "</Types>";
}

QByteArray packageRels() {
    return QByteArray(kDecl) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
           "Target=\"word/document.xml\"/>"
           "</Relationships>";
}

QByteArray documentRels() {
    return QByteArray(kDecl) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
           "Target=\"styles.xml\"/>"
           "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable\" "
           "Target=\"fontTable.xml\"/>"
           "</Relationships>";
}

QByteArray styles() {
    return QByteArray(kDecl) + "<w:styles xmlns:w=\"" + kMain +
           "\"><w:docDefaults>"
           "<w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:sz w:val=\"22\"/></w:rPr>"
           "</w:rPrDefault>"
           "<w:pPrDefault><w:pPr/></w:pPrDefault>"
           "</w:docDefaults>"
           // The document's Normal style, the default of every paragraph that names none (all
           // of them): without it a word processor has no style to show or apply to them.
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
           "<w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
           "</w:styles>";
}

QByteArray fontTable() {
    return QByteArray(kDecl) + "<w:fonts xmlns:w=\"" + kMain +
           "\"><w:font w:name=\"Calibri\">"
           "<w:charset w:val=\"0\"/><w:family w:val=\"swiss\"/><w:pitch w:val=\"variable\"/>"
           "<w:sig w:usb0=\"16777216\" w:usb1=\"268435456\" w:usb2=\"0\" w:usb3=\"0\"/>"
           "</w:font></w:fonts>";
}

// The body, built on the UTF-8 bytes directly (the text can be a few hundred pages long)
// and deflated while it is being built. Each line becomes <w:p><w:r><w:t>line</w:t></w:r></w:p>.
// The five XML special characters are escaped; characters XML cannot carry at all (control
// characters other than tab and line ends, U+FFFE, U+FFFF) would make the whole document
// unreadable and are left out.
DeflatedData deflatedDocumentXml(QByteArrayView utf8, int level) {
    static constexpr char kOpen[] = "<w:p><w:r><w:t>";
    static constexpr char kClose[] = "</w:t></w:r></w:p>";
    const char *p = utf8.data();
    const qsizetype n = utf8.size();

    BlockDeflater out(level);
    out.write(kDecl);
    out.write("<w:document xmlns:w=\"");
    out.write(kMain);
    out.write("\"><w:body>");
    out.write(kOpen);
    qsizetype span = 0; // start of the bytes not yet copied
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const char *replacement = nullptr;
        qsizetype skip = 1;
        switch (c) {
        case '\n': replacement = "</w:t></w:r></w:p><w:p><w:r><w:t>"; break;
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '"': replacement = "&quot;"; break;
        case '\'': replacement = "&apos;"; break;
        case 0xEF: // U+FFFE and U+FFFF are EF BF BE and EF BF BF
            if (i + 2 < n && static_cast<unsigned char>(p[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(p[i + 2]) & 0xFE) == 0xBE) {
                replacement = "";
                skip = 3;
            }
            break;
        default:
            if (c < 0x20 && c != '\t' && c != '\r') replacement = "";
        }
        if (!replacement) continue;
        out.write(QByteArrayView(p + span, i - span));
        out.write(replacement);
        i += skip - 1;
        span = i + 1;
    }
    out.write(QByteArrayView(p + span, n - span));
    out.write(kClose);
    out.write("</w:body></w:document>");
    return out.finish();
}

} // namespace

QByteArray buildDocx(const QString &text) { return buildDocxFromUtf8(text.toUtf8()); }

QByteArray buildDocxFromUtf8(QByteArrayView text) {
    const QList<ZipEntry> parts = {
        {QStringLiteral("[Content_Types].xml"), contentTypes()},
        {QStringLiteral("_rels/.rels"), packageRels()},
        {QStringLiteral("word/_rels/document.xml.rels"), documentRels()},
        {QStringLiteral("word/styles.xml"), styles()},
        {QStringLiteral("word/fontTable.xml"), fontTable()},
        {QStringLiteral("word/document.xml"), QByteArray(), deflatedDocumentXml(text, kLevel)},
    };
    ZipOptions options;
    options.level = kLevel;
    return buildZip(parts, options);
}

namespace {

// Writes the bytes `document()` gives as `fileName`.docx into `documentsDir`; a failure of
// either comes back as "DOCX error: " + its text.
template <typename Document>
ExportResult writeDocx(Document document, const QString &fileName, const QString &documentsDir) {
    try {
        const QByteArray bytes = document();
        const QString path = documentPath(documentsDir, fileName, QStringLiteral(".docx"));
        writeFileAtomically(path, bytes);
        return ExportResult{path, QStringLiteral("Saved DOCX: ") + QFileInfo(path).fileName()};
    } catch (const std::exception &e) {
        return ExportResult{QString(), QStringLiteral("DOCX error: ") + errorText(e)};
    }
}

} // namespace

ExportResult saveDocx(std::future<QByteArray> &document, const QString &fileName, const QString &documentsDir) {
    return writeDocx([&document] { return document.get(); }, fileName, documentsDir);
}

QCoro::Task<ExportResult> generateDoc(QString text, QString fileName, QString documentsDir) {
    ExportResult result;
    auto job = [&result, text = std::move(text), fileName = std::move(fileName), documentsDir = std::move(documentsDir)] {
        result = writeDocx([&text] { return buildDocx(text); }, fileName, documentsDir);
    };
    co_await runInBackground(std::move(job));
    co_return result;
}

} // namespace tolvane
