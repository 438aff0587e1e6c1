#include "export/docx_writer.h"

#include "error.h"
#include "export/file_write.h"
#include "export/safe_name.h"
#include "export/zip_archive.h"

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
           "</w:docDefaults></w:styles>";
}

QByteArray fontTable() {
    return QByteArray(kDecl) + "<w:fonts xmlns:w=\"" + kMain +
           "\"><w:font w:name=\"Calibri\">"
           "<w:charset w:val=\"0\"/><w:family w:val=\"swiss\"/><w:pitch w:val=\"variable\"/>"
           "<w:sig w:usb0=\"16777216\" w:usb1=\"268435456\" w:usb2=\"0\" w:usb3=\"0\"/>"
           "</w:font></w:fonts>";
}

// Whether XML 1.0 allows the UTF-16 unit (surrogates are left to the UTF-8 encoder).
bool xmlAllowed(char16_t u) {
    if (u < 0x20) return u == u'\t' || u == u'\n' || u == u'\r';
    return u != 0xFFFE && u != 0xFFFF;
}

void appendEscaped(QString &out, QStringView line) {
    for (QChar c : line) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&apos;"); break;
        default:
            // A character XML cannot carry would make the whole document unreadable.
            if (xmlAllowed(c.unicode())) out += c;
        }
    }
}

QByteArray documentXml(const QString &text) {
    QString body;
    body.reserve(text.size() + text.size() / 8 + 256);
    body += QLatin1String(kDecl);
    body += QLatin1String("<w:document xmlns:w=\"") + QLatin1String(kMain) + QLatin1String("\"><w:body>");
    for (QStringView line : QStringView(text).split(u'\n')) {
        body += QLatin1String("<w:p><w:r><w:t>");
        appendEscaped(body, line);
        body += QLatin1String("</w:t></w:r></w:p>");
    }
    body += QLatin1String("</w:body></w:document>");
    return body.toUtf8();
}

} // namespace

QByteArray buildDocx(const QString &text) {
    const QList<ZipEntry> parts = {
        {QStringLiteral("[Content_Types].xml"), contentTypes()},
        {QStringLiteral("_rels/.rels"), packageRels()},
        {QStringLiteral("word/_rels/document.xml.rels"), documentRels()},
        {QStringLiteral("word/styles.xml"), styles()},
        {QStringLiteral("word/fontTable.xml"), fontTable()},
        {QStringLiteral("word/document.xml"), documentXml(text)},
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
