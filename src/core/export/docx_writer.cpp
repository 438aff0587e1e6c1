#include "core/export/docx_writer.h"

#include "core/base/error.h"
#include "core/export/file_write.h"
#include "core/export/safe_name.h"
#include "core/export/zip_archive.h"

#include <QFileInfo>

namespace tolvane {

namespace {

constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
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
    return QByteArray(kDecl) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"rId1\" "
                               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                               "Target=\"styles.xml\"/>"
                               "<Relationship Id=\"rId2\" "
                               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable\" "
                               "Target=\"fontTable.xml\"/>"
                               "</Relationships>";
}

// The complex-script font of a document that has right-to-left paragraphs: the runs of such
// a paragraph are complex script, and Arial is the font of Word's own default theme for
// them, with Arabic and Hebrew glyphs wherever Word runs.
constexpr char kComplexScriptFont[] = "Arial";

// The run defaults name the complex-script font and give it the size of the others (11 pt;
// Word would otherwise set complex script at 10 pt) only in a document that has
// right-to-left paragraphs: a left-to-right document keeps the Calibri-only defaults.
QByteArray styles(bool rightToLeft) {
    const QByteArray runDefaults =
        rightToLeft ? QByteArray("<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"") + kComplexScriptFont +
                          "\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
                    : QByteArray("<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:sz w:val=\"22\"/>");
    return QByteArray(kDecl) + "<w:styles xmlns:w=\"" + kMain +
           "\"><w:docDefaults>"
           "<w:rPrDefault><w:rPr>" +
           runDefaults +
           "</w:rPr>"
           "</w:rPrDefault>"
           "<w:pPrDefault><w:pPr/></w:pPrDefault>"
           "</w:docDefaults>"
           // The document's Normal style, the default of every paragraph that names none (all
           // of them): without it a word processor has no style to show or apply to them.
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
           "<w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
           "</w:styles>";
}

QByteArray fontTable(bool rightToLeft) {
    QByteArray complexScript;
    if (rightToLeft)
        complexScript = QByteArray("<w:font w:name=\"") + kComplexScriptFont +
                        "\"><w:charset w:val=\"0\"/><w:family w:val=\"swiss\"/><w:pitch w:val=\"variable\"/>"
                        "</w:font>";
    return QByteArray(kDecl) + "<w:fonts xmlns:w=\"" + kMain +
           "\"><w:font w:name=\"Calibri\">"
           "<w:charset w:val=\"0\"/><w:family w:val=\"swiss\"/><w:pitch w:val=\"variable\"/>"
           "<w:sig w:usb0=\"16777216\" w:usb1=\"268435456\" w:usb2=\"0\" w:usb3=\"0\"/>"
           "</w:font>" +
           complexScript + "</w:fonts>";
}

// For each line of `text` (split at every line feed), whether it is right to left: its
// first strong character is (QString::isRightToLeft). Empty when no line is.
QList<bool> rightToLeftLines(const QString &text) {
    QList<bool> lines;
    bool any = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        lines.append(line.isRightToLeft());
        any = any || lines.back();
    }
    if (!any) lines.clear();
    return lines;
}

// The body, built on the UTF-8 bytes directly (the text can be a few hundred pages long).
// Each line becomes <w:p><w:r><w:t>line</w:t></w:r></w:p>; a right-to-left line (by
// `rightToLeft`, one entry per line, or empty when there is none) is a bidirectional
// paragraph of a right-to-left run, <w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/>
// </w:rPr><w:t>line</w:t></w:r></w:p>. The five XML special characters are escaped;
// characters XML cannot carry at all (control characters other than tab and line ends,
// U+FFFE, U+FFFF) would make the whole document unreadable and are left out.
QByteArray documentXml(const QString &text, const QList<bool> &rightToLeft) {
    static constexpr char kOpen[] = "<w:p><w:r><w:t>";
    static constexpr char kOpenRightToLeft[] = "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:rtl/></w:rPr><w:t>";
    static constexpr char kClose[] = "</w:t></w:r></w:p>";
    qsizetype line = 0;
    auto open = [&rightToLeft, &line] {
        return line < rightToLeft.size() && rightToLeft.at(line) ? kOpenRightToLeft : kOpen;
    };
    const QByteArray utf8 = text.toUtf8();
    const char *p = utf8.constData();
    const qsizetype n = utf8.size();

    QByteArray out;
    // Room for the escapes and each paragraph's markup (a right-to-left one's is the longer).
    const qsizetype markup = rightToLeft.isEmpty() ? 64 : 96;
    out.reserve(n + n / 8 + markup * (text.count(u'\n') + 1) + 256);
    out += kDecl;
    out += "<w:document xmlns:w=\"";
    out += kMain;
    out += "\"><w:body>";
    out += open();
    qsizetype span = 0; // start of the bytes not yet copied
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const char *replacement = nullptr;
        qsizetype skip = 1;
        switch (c) {
        case '\n':
            out.append(p + span, i - span);
            out += kClose;
            ++line;
            out += open();
            span = i + 1;
            continue;
        case '&':
            replacement = "&amp;";
            break;
        case '<':
            replacement = "&lt;";
            break;
        case '>':
            replacement = "&gt;";
            break;
        case '"':
            replacement = "&quot;";
            break;
        case '\'':
            replacement = "&apos;";
            break;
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
        out.append(p + span, i - span);
        out += replacement;
        i += skip - 1;
        span = i + 1;
    }
    out.append(p + span, n - span);
    out += kClose;
    out += "</w:body></w:document>";
    return out;
}

} // namespace

QByteArray buildDocx(const QString &text) {
    const QList<bool> rightToLeft = rightToLeftLines(text);
    const bool anyRightToLeft = !rightToLeft.isEmpty();
    const QList<ZipEntry> parts = {
        {QStringLiteral("[Content_Types].xml"), contentTypes()},
        {QStringLiteral("_rels/.rels"), packageRels()},
        {QStringLiteral("word/_rels/document.xml.rels"), documentRels()},
        {QStringLiteral("word/styles.xml"), styles(anyRightToLeft)},
        {QStringLiteral("word/fontTable.xml"), fontTable(anyRightToLeft)},
        {QStringLiteral("word/document.xml"), documentXml(text, rightToLeft)},
    };
    ZipOptions options;
    options.level = 9;
    return buildZip(parts, options);
}

QCoro::Task<ExportResult> generateDoc(QString text, QString fileName, QString documentsDir) {
    try {
        const QString path = documentPath(documentsDir, fileName, QStringLiteral(".docx"));
        auto job = [text = std::move(text), path] { writeFileAtomically(path, buildDocx(text)); };
        co_await runInBackground(std::move(job));
        co_return ExportResult{path, QStringLiteral("Saved DOCX: ") + QFileInfo(path).fileName()};
    } catch (const std::exception &e) {
        co_return ExportResult{QString(), QStringLiteral("DOCX error: ") + errorText(e)};
    }
}

} // namespace tolvane
