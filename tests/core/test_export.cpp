// The exported files, read back by real readers: python3-docx for DOCX, poppler-utils for
// PDF, unzip for ZIP.
#include "core/base/error.h"
#include "core/export/docx_writer.h"
#include "core/export/export_command.h"
#include "core/export/pdf_writer.h"
#include "core/export/zip_writer.h"
#include "test_util.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace tolvane;
using tolvane::test::await;
using tolvane::test::readFile;

namespace {

// Debian's interpreter, which sees Debian's python3-docx (a python3 earlier in PATH may not).
const QString kPython = QStringLiteral("/usr/bin/python3");

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString &program, const QStringList &args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(60000)) return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QJsonObject readDocx(const QString &path) {
    const QString script = qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/tests/support/read_docx.py");
    const Run r = run(kPython, {script, path});
    if (r.status != 0) qWarning() << r.err;
    return QJsonDocument::fromJson(r.out).object();
}

// Each paragraph's text and direction, and the complex-script font (read_docx_direction.py).
QJsonObject readDocxDirection(const QString &path) {
    const QString script =
        qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/tests/support/read_docx_direction.py");
    const Run r = run(kPython, {script, path});
    if (r.status != 0) qWarning() << r.err;
    return QJsonDocument::fromJson(r.out).object();
}

QStringList strings(const QJsonValue &value) {
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << v.toString();
    return out;
}

QStringList files(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Words of a PDF page as pdftotext -bbox gives them: text, xMin, yMin (points from the top),
// xMax, height.
struct Word {
    QString text;
    double x;
    double y;
    int page;
    double right = 0;
    double height = 0;
};

QList<Word> pdfWords(const QString &path) {
    const Run r = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    QList<Word> words;
    int page = 0;
    static const QRegularExpression wordRe(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (const QString &line : QString::fromUtf8(r.out).split(u'\n')) {
        if (line.contains(QLatin1String("<page "))) ++page;
        const auto m = wordRe.match(line);
        if (m.hasMatch())
            words.append({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), page,
                          m.captured(3).toDouble(), m.captured(4).toDouble() - m.captured(2).toDouble()});
    }
    return words;
}

// The fonts pdffonts lists: name and whether the file embeds it.
QMap<QString, bool> pdfFonts(const QString &path) {
    QMap<QString, bool> fonts;
    // Columns: name, type, encoding, emb, sub, uni, object, generation.
    static const QRegularExpression rowRe(
        QStringLiteral("^(\\S+)\\s.*\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"));
    const QStringList rows = QString::fromUtf8(run(QStringLiteral("pdffonts"), {path}).out).split(u'\n');
    for (const QString &row : rows.mid(2)) {
        const auto m = rowRe.match(row);
        if (m.hasMatch()) fonts.insert(m.captured(1), m.captured(2) == QLatin1String("yes"));
    }
    return fonts;
}

// Text as a reader gives it, made comparable with the text written: compatibility
// normalised (NFKC), which turns the Arabic presentation forms a PDF's glyphs map to back
// into the letters, with the directional marks pdftotext adds around right-to-left runs
// removed and each line trimmed.
QString comparable(const QString &text) {
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    QString out = text.normalized(QString::NormalizationForm_KC);
    out.remove(marks);
    QStringList lines;
    for (const QString &line : out.split(u'\n'))
        lines << line.trimmed();
    return lines.join(u'\n');
}

const Word *findWord(const QList<Word> &words, const QString &text) {
    for (const Word &w : words)
        if (w.text == text) return &w;
    return nullptr;
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT
private slots:
    // Every line becomes one paragraph with one run, exactly as typed, and the package holds
    // the six parts in order.
    void docxParagraphs() {
        QTemporaryDir dir;
        const QString text =
            QStringLiteral("**Total:** 25\n\n# Heading\n<tag> & \"quote\" 'apos'\nstart **open\nclose** end\n"
                           "- bullet\n****\n  padded  \ntab\there\nbell\x07gone\x0c\nÜnïcödé ✓ 日本");
        const ExportResult result = await(generateDoc(text, QStringLiteral("Report"), dir.path()));
        QCOMPARE(result.path, dir.filePath(QStringLiteral("Report.docx")));
        QCOMPARE(result.message, QStringLiteral("Saved DOCX: Report.docx"));

        const QJsonObject docx = readDocx(result.path);
        QCOMPARE(
            strings(docx[QStringLiteral("paragraphs")]),
            (QStringList{"**Total:** 25", "", "# Heading", "<tag> & \"quote\" 'apos'", "start **open", "close** end",
                         "- bullet", "****", "  padded  ", "tab\there", "bellgone", QStringLiteral("Ünïcödé ✓ 日本")}));
        for (const QJsonValue &runs : docx[QStringLiteral("runs")].toArray())
            QCOMPARE(runs.toInt(), 1);
        QCOMPARE(docx[QStringLiteral("bold")].toBool(), false);
        QCOMPARE(strings(docx[QStringLiteral("font")]), (QStringList{"Calibri", "Calibri"}));
        QCOMPARE(docx[QStringLiteral("size")].toString(), QStringLiteral("22"));
        // One style, Normal, the paragraphs' default: every paragraph is in it.
        QCOMPARE(docx[QStringLiteral("styles")].toInt(), 1);
        QCOMPARE(strings(docx[QStringLiteral("defaultParagraphStyle")]), QStringList{"Normal"});
        QCOMPARE(strings(docx[QStringLiteral("paragraphStyles")]), QStringList(12, QStringLiteral("Normal")));
        QCOMPARE(strings(docx[QStringLiteral("parts")]),
                 (QStringList{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/styles.xml",
                              "word/fontTable.xml", "word/document.xml"}));

        // Deflated at the highest level.
        const Run info = run(QStringLiteral("unzip"), {QStringLiteral("-Z"), result.path});
        QCOMPARE(QString::fromUtf8(info.out).count(QStringLiteral(" defX ")), 6);
    }

    // A line whose first strong character is right to left is a right-to-left paragraph of a
    // right-to-left run, its text as written; the document then names a complex-script font
    // at the size of the others. A document without such a line, even with Arabic words
    // inside a left-to-right line, has neither.
    void docxRightToLeft_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("Arabic") << QStringLiteral("تقرير عن مياه الشرب") << true;
        QTest::newRow("Arabic bullet, markup kept") << QStringLiteral("- **الآبار** هي المصدر") << true;
        QTest::newRow("Arabic then English") << QStringLiteral("هذا سطر with English words في الوسط") << true;
        QTest::newRow("digits, then Arabic") << QStringLiteral("25 مشاركا") << true;
        QTest::newRow("Hebrew") << QStringLiteral("שלום עולם") << true;
        QTest::newRow("English then Arabic") << QStringLiteral("Total: مجموع 25") << false;
        QTest::newRow("Latin") << QStringLiteral("Latin line") << false;
        QTest::newRow("Ethiopic") << QStringLiteral("ሰላም ለዓለም") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void docxRightToLeft() {
        QFETCH(QString, line);
        QFETCH(bool, rightToLeft);
        QTemporaryDir dir;
        // The line amid a Latin and an Arabic line: the paragraph's direction is its own.
        const QStringList lines{QStringLiteral("Latin first"), line, QStringLiteral("عربي")};
        const ExportResult result = await(generateDoc(lines.join(u'\n'), QStringLiteral("t"), dir.path()));
        QVERIFY(result.ok());
        const QJsonObject docx = readDocxDirection(result.path);
        const QJsonArray paragraphs = docx[QStringLiteral("paragraphs")].toArray();
        QCOMPARE(paragraphs.size(), 3);
        const QList<bool> directions{false, rightToLeft, true};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject p = paragraphs[i].toObject();
            QCOMPARE(p[QStringLiteral("text")].toString(), lines[i]);
            QCOMPARE(p[QStringLiteral("bidi")].toBool(), directions[i]);
            // An empty paragraph has no run to mark.
            QCOMPARE(p[QStringLiteral("rtl")].toBool(), directions[i] && !lines[i].isEmpty());
        }
        QCOMPARE(docx[QStringLiteral("csFont")].toString(), QStringLiteral("Arial"));
        QCOMPARE(docx[QStringLiteral("csSize")].toString(), QStringLiteral("22"));
        QCOMPARE(strings(docx[QStringLiteral("fontTable")]), (QStringList{"Calibri", "Arial"}));
    }
    void docxLeftToRightKeepsItsForm() {
        QTemporaryDir dir;
        const QString text = QStringLiteral("Total: مجموع 25\n\nሰላም ለዓለም\n25 - 3");
        const ExportResult result = await(generateDoc(text, QStringLiteral("t"), dir.path()));
        QVERIFY(result.ok());
        const QJsonObject docx = readDocxDirection(result.path);
        for (const QJsonValue &p : docx[QStringLiteral("paragraphs")].toArray()) {
            QVERIFY(!p[QStringLiteral("bidi")].toBool());
            QVERIFY(!p[QStringLiteral("rtl")].toBool());
        }
        QVERIFY(docx[QStringLiteral("csFont")].isNull());
        QVERIFY(docx[QStringLiteral("csSize")].isNull());
        QCOMPARE(strings(docx[QStringLiteral("fontTable")]), QStringList{"Calibri"});
        // The body as it was written before right-to-left text was handled.
        const Run body =
            run(QStringLiteral("unzip"), {QStringLiteral("-p"), result.path, QStringLiteral("word/document.xml")});
        QVERIFY(body.out.endsWith(
            "<w:body><w:p><w:r><w:t>Total: مجموع 25</w:t></w:r></w:p><w:p><w:r><w:t></w:t></w:r></w:p>"
            "<w:p><w:r><w:t>ሰላም ለዓለም</w:t></w:r></w:p><w:p><w:r><w:t>25 - 3</w:t></w:r></w:p>"
            "</w:body></w:document>"));
    }

    // The text file of `tolvane export --docx` as a word processor shows it: a leading
    // byte-order mark is not part of the first line (one later in the text is kept as it is),
    // and malformed bytes show as U+FFFD instead of failing the export.
    void exportCommandText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("paragraphs");
        QTest::newRow("plain") << QByteArray("one\ntwo") << QStringList{"one", "two"};
        QTest::newRow("empty") << QByteArray() << QStringList{""};
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFone") << QStringList{"one"};
        QTest::newRow("mark inside the text") << QByteArray("a\xEF\xBB\xBF"
                                                            "b")
                                              << QStringList{QStringLiteral("a\uFEFFb")};
        QTest::newRow("malformed") << QByteArray("a\xC3(b\xFF\nz")
                                   << QStringList{QStringLiteral("a\uFFFD(b\uFFFD"), "z"};
        QTest::newRow("cut short at the end")
            << QByteArray("ok \xE2\x82") << QStringList{QStringLiteral("ok \uFFFD\uFFFD")};
    }
    void exportCommandText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, paragraphs);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.txt"));
        test::writeFile(path, bytes);
        const CommandOutcome outcome =
            await(runExportCommand({QStringLiteral("--docx"), path, QStringLiteral("T")}, dir.path()));
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.line, dir.filePath(QStringLiteral("T.docx")));
        QCOMPARE(strings(readDocx(outcome.line)[QStringLiteral("paragraphs")]), paragraphs);
    }

    // A long text (a few hundred kilobytes) reads back line for line, each part intact and at
    // the highest level.
    void docxLongText() {
        QTemporaryDir dir;
        QStringList lines;
        for (int i = 0; lines.join(u'\n').size() < 400 * 1024; ++i)
            lines << QStringLiteral("Line %1 <b> & \"q\" 'a' Ünïcödé ✓ 日本 ").arg(i).repeated(1 + i % 5);
        const ExportResult result = await(generateDoc(lines.join(u'\n'), QStringLiteral("Long"), dir.path()));
        QVERIFY(result.ok());
        QCOMPARE(strings(readDocx(result.path)[QStringLiteral("paragraphs")]), lines);
        const Run test = run(QStringLiteral("unzip"), {QStringLiteral("-tq"), result.path});
        QCOMPARE(test.status, 0);
        const Run info = run(QStringLiteral("unzip"), {QStringLiteral("-Z"), result.path});
        QCOMPARE(QString::fromUtf8(info.out).count(QStringLiteral(" defX ")), 6);
    }

    void docxEdgeTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("paragraphs");
        QTest::newRow("empty text: one empty paragraph") << "" << QStringList{""};
        QTest::newRow("blank middle line") << "a\n\nb" << QStringList{"a", "", "b"};
        QTest::newRow("trailing line feed") << "a\n" << QStringList{"a", ""};
        QTest::newRow("only markup") << "```\n#\n**" << QStringList{"```", "#", "**"};
    }
    void docxEdgeTexts() {
        QFETCH(QString, text);
        QFETCH(QStringList, paragraphs);
        QTemporaryDir dir;
        const ExportResult result = await(generateDoc(text, QStringLiteral("t"), dir.path()));
        QVERIFY(result.ok());
        const QJsonObject docx = readDocx(result.path);
        QCOMPARE(strings(docx[QStringLiteral("paragraphs")]), paragraphs);
        QCOMPARE(strings(docx[QStringLiteral("paragraphStyles")]),
                 QStringList(paragraphs.size(), QStringLiteral("Normal")));
    }

    // A name taken from a model's reply never leaves the documents directory; a second
    // export under the same name replaces the first.
    void namesStayInside() {
        QTemporaryDir root;
        const QString docs = root.filePath(QStringLiteral("docs"));
        QVERIFY(QDir().mkpath(docs));

        const ExportResult first = await(generateDoc(QStringLiteral("one"), QStringLiteral("../escape"), docs));
        QVERIFY(first.ok());
        QCOMPARE(QFileInfo(first.path).absolutePath(), QFileInfo(docs).absoluteFilePath());
        const ExportResult second = await(generateDoc(QStringLiteral("two"), QStringLiteral("../escape"), docs));
        QCOMPARE(second.path, first.path);
        QCOMPARE(files(docs), QStringList{QFileInfo(first.path).fileName()});
        QCOMPARE(files(root.path()), QStringList{});
        QCOMPARE(strings(readDocx(second.path)[QStringLiteral("paragraphs")]), QStringList{"two"});

        const ExportResult pdf = await(generatePdf(QStringLiteral("x"), QStringLiteral("/abs/../../p"), docs));
        QVERIFY(pdf.ok());
        QCOMPARE(QFileInfo(pdf.path).absolutePath(), QFileInfo(docs).absoluteFilePath());

        const QString zip = await(saveFilesAsZip(Json::array(), QStringLiteral("../../z"), docs));
        QCOMPARE(QFileInfo(zip).absolutePath(), QFileInfo(docs).absoluteFilePath());
        QCOMPARE(files(docs).size(), 3);
        QCOMPARE(files(root.path()), QStringList{});
    }

    // A symbolic link already under the export's name is replaced by the new file: the file
    // it points to outside the documents folder stays as it was (or absent).
    void linkAtTheNameIsReplaced_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("targetExists");
        for (const char *format : {"docx", "pdf", "zip"}) {
            QTest::addRow("%s over a link to a file outside", format) << QString::fromLatin1(format) << true;
            QTest::addRow("%s over a dangling link", format) << QString::fromLatin1(format) << false;
        }
    }
    void linkAtTheNameIsReplaced() {
        QFETCH(QString, format);
        QFETCH(bool, targetExists);
        QTemporaryDir root;
        const QString docs = root.filePath(QStringLiteral("docs"));
        const QString outside = root.filePath(QStringLiteral("outside.txt"));
        QVERIFY(QDir().mkpath(docs));
        if (targetExists) test::writeFile(outside, "keep me");
        const QString link = docs + QStringLiteral("/Report.") + format;
        QVERIFY(QFile::link(outside, link));

        QString path;
        if (format == QLatin1String("docx"))
            path = await(generateDoc(QStringLiteral("new"), QStringLiteral("Report"), docs)).path;
        if (format == QLatin1String("pdf"))
            path = await(generatePdf(QStringLiteral("new"), QStringLiteral("Report"), docs)).path;
        if (format == QLatin1String("zip")) path = await(saveFilesAsZip(Json::array(), QStringLiteral("Report"), docs));
        QCOMPARE(path, link);
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(QFileInfo(path).size() > 0);
        if (targetExists) {
            QCOMPARE(readFile(outside), QByteArray("keep me"));
        } else {
            QVERIFY(!QFileInfo::exists(outside));
        }
        QCOMPARE(files(root.path()), targetExists ? QStringList{QStringLiteral("outside.txt")} : QStringList{});
        if (format == QLatin1String("docx"))
            QCOMPARE(strings(readDocx(path)[QStringLiteral("paragraphs")]), QStringList{"new"});
    }

    // A title longer than a file name may be is shortened, not refused.
    void longNameIsShortened() {
        QTemporaryDir dir;
        const QString title = QStringLiteral("Rapport d\u2019activit\u00E9 ").repeated(20);
        const ExportResult result = await(generateDoc(QStringLiteral("x"), title, dir.path()));
        QVERIFY2(result.ok(), qPrintable(result.message));
        const QString name = QFileInfo(result.path).fileName();
        QVERIFY(name.endsWith(QLatin1String(".docx")));
        QVERIFY(name.toUtf8().size() <= 255 && name.toUtf8().size() > 240);
        QVERIFY(title.startsWith(name.chopped(5)));
        QCOMPARE(files(dir.path()), QStringList{name});
    }

    // Failures come back as an empty path and the error toast's text; the missing font is
    // the caller's to report.
    void failures() {
        // A documents folder that is missing is made; one that cannot be made (a file stands
        // in its way) fails the export with that reason.
        QTemporaryDir fresh;
        const QString missing = fresh.filePath(QStringLiteral("no/such/dir"));
        QVERIFY(await(generateDoc(QStringLiteral("x"), QStringLiteral("r"), missing)).ok());
        QVERIFY(QFileInfo::exists(missing + QStringLiteral("/r.docx")));

        QTemporaryDir root;
        test::writeFile(root.filePath(QStringLiteral("file")), "in the way");
        const QString blocked = root.filePath(QStringLiteral("file/dir"));
        const QString cannot = QStringLiteral("Cannot create the documents folder ") + blocked;
        const ExportResult doc = await(generateDoc(QStringLiteral("x"), QStringLiteral("r"), blocked));
        QVERIFY(doc.path.isEmpty());
        QVERIFY2(doc.message.startsWith(QStringLiteral("DOCX error: ") + cannot), qPrintable(doc.message));

        const ExportResult pdf = await(generatePdf(QStringLiteral("x"), QStringLiteral("r"), blocked));
        QVERIFY(pdf.path.isEmpty());
        QVERIFY2(pdf.message.startsWith(QStringLiteral("PDF error: ") + cannot), qPrintable(pdf.message));

        const ExportResult noDir = await(generateDoc(QStringLiteral("x"), QStringLiteral("r"), QString()));
        QCOMPARE(noDir.message, QStringLiteral("DOCX error: No documents directory"));

        QVERIFY_THROWS_EXCEPTION(Error, await(generatePdf(QStringLiteral("x"), QStringLiteral("r"), root.path(),
                                                          root.filePath(QStringLiteral("none.ttf")))));
        // A compiled-in file that is no font.
        QVERIFY_THROWS_EXCEPTION(Error, await(generatePdf(QStringLiteral("x"), QStringLiteral("r"), root.path(),
                                                          QStringLiteral(":/images/logo.png"))));
        QCOMPARE(files(root.path()), QStringList{"file"});

        QVERIFY_THROWS_EXCEPTION(Error, await(saveFilesAsZip(Json::array(), QStringLiteral("z"), blocked)));
    }

    // A4 pages, the embedded font, the text without markup, and a long text flowing over
    // several pages in order.
    void pdfPages() {
        QTemporaryDir dir;
        QString text = QStringLiteral("# Heading\n**Total:** 25\n- dash item\n• dot item\n-nospace\n* star item\n\n");
        for (int i = 1; i <= 200; ++i)
            text += QStringLiteral("Line%1 with **bold** words that run long enough to wrap onto a second line "
                                   "of the page, and more.\n")
                        .arg(i, 3, 10, QLatin1Char('0'));
        const ExportResult result = await(generatePdf(text, QStringLiteral("Long"), dir.path()));
        QCOMPARE(result.message, QStringLiteral("Saved PDF: Long.pdf"));

        const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {result.path}).out);
        QVERIFY2(info.contains(
                     QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))),
                 qPrintable(info));
        const int pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
        QVERIFY2(pages >= 5, qPrintable(info));

        // One font, embedded, for plain and bold runs alike.
        const QStringList fonts = QString::fromUtf8(run(QStringLiteral("pdffonts"), {result.path}).out)
                                      .split(u'\n', Qt::SkipEmptyParts)
                                      .mid(2);
        QCOMPARE(fonts.size(), 1);
        QVERIFY2(fonts[0].contains(QLatin1String("Merriweather")), qPrintable(fonts[0]));
        // Columns: name, type, encoding, emb, sub, uni, object, generation.
        const auto columns =
            QRegularExpression(QStringLiteral("\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"))
                .match(fonts[0]);
        QVERIFY2(columns.hasMatch() && columns.captured(1) == QLatin1String("yes"), qPrintable(fonts[0]));

        const QString plain =
            QString::fromUtf8(run(QStringLiteral("pdftotext"), {result.path, QStringLiteral("-")}).out);
        QVERIFY(!plain.contains(u'#'));
        QVERIFY(plain.contains(QLatin1String("Total: 25")));
        QVERIFY(!plain.contains(QLatin1String("**")));
        QVERIFY(plain.contains(QLatin1String("-nospace")));
        QVERIFY(plain.contains(QLatin1String("* star item")));

        // The lines keep their order across the pages, and the last one is on the last page.
        const QList<Word> words = pdfWords(result.path);
        int previous = 0;
        for (const Word &w : words) {
            if (!w.text.startsWith(QLatin1String("Line"))) continue;
            const int n = w.text.mid(4).toInt();
            QCOMPARE(n, previous + 1);
            previous = n;
        }
        QCOMPARE(previous, 200);
        QCOMPARE(findWord(words, QStringLiteral("Line200"))->page, pages);
        // Every page starts at the top margin.
        for (int page = 1; page <= pages; ++page) {
            double top = 1e9;
            for (const Word &w : words)
                if (w.page == page) top = std::min(top, w.y);
            QVERIFY2(top > kPdfMargin - 0.5 && top < kPdfMargin + 1, qPrintable(QString::number(top)));
        }
    }

    // Where things land: the 2 cm margin, the bullet column and the 10-point gap.
    void pdfLayout() {
        QTemporaryDir dir;
        const QString text = QStringLiteral("Alpha\nBeta\n\nGamma\n- Dash\n• Dot\n-Hyphen\n## Hash");
        const ExportResult result = await(generatePdf(text, QStringLiteral("Layout"), dir.path()));
        QVERIFY(result.ok());
        const QList<Word> words = pdfWords(result.path);
        const Word *alpha = findWord(words, QStringLiteral("Alpha"));
        const Word *beta = findWord(words, QStringLiteral("Beta"));
        const Word *gamma = findWord(words, QStringLiteral("Gamma"));
        const Word *dash = findWord(words, QStringLiteral("Dash"));
        const Word *dot = findWord(words, QStringLiteral("Dot"));
        const Word *hyphen = findWord(words, QStringLiteral("-Hyphen"));
        const Word *hash = findWord(words, QStringLiteral("Hash"));
        QVERIFY(alpha && beta && gamma && dash && dot && hyphen && hash);

        const double lineStep = beta->y - alpha->y;
        QVERIFY(lineStep > 14 && lineStep < 25);
        QVERIFY2(std::abs((gamma->y - beta->y) - (lineStep + kPdfBlankGap)) < 0.5,
                 qPrintable(QStringLiteral("%1 %2").arg(gamma->y - beta->y).arg(lineStep)));

        // Plain lines start at the margin, bullet rows' text one column further in.
        for (const Word *w : {alpha, beta, gamma, hyphen})
            QVERIFY(std::abs(w->x - kPdfMargin) < 1.5);
        for (const Word *w : {dash, dot})
            QVERIFY(std::abs(w->x - (kPdfMargin + kPdfBulletColumn)) < 1.5);
        int bullets = 0;
        for (const Word &w : words) {
            if (w.text == QStringLiteral("\u2022")) {
                ++bullets;
                QVERIFY(std::abs(w.x - kPdfMargin) < 1.5);
            }
        }
        QCOMPARE(bullets, 2);
        // "## Hash" is an ordinary line whose text starts with a space.
        QVERIFY(hash->x > kPdfMargin + 1);
    }

    // The words copied or searched in a reader are the written ones: no ligature glyph (ﬁ, ﬂ,
    // ﬀ, ﬃ, ﬄ) stands for the letters it joins, in plain and bold runs alike.
    void pdfTextHasNoLigatures() {
        QTemporaryDir dir;
        const QStringList written{QStringLiteral("five"),     QStringLiteral("office"),  QStringLiteral("flow"),
                                  QStringLiteral("affluent"), QStringLiteral("offline"), QStringLiteral("fjord"),
                                  QStringLiteral("stiff"),    QStringLiteral("waffle")};
        const QString text = written.join(u' ') + QStringLiteral("\n- **") + written.join(u' ') + QStringLiteral("**");
        const ExportResult result = await(generatePdf(text, QStringLiteral("Words"), dir.path()));
        QVERIFY(result.ok());
        QStringList read;
        for (const Word &w : pdfWords(result.path))
            read << w.text;
        read.removeAll(QStringLiteral("\u2022"));
        QCOMPARE(read, written + written);
    }

    // Each script is drawn in one face: the one the main font has (Latin, Cyrillic) in
    // Merriweather, the others in their fallback, Greek wholly in Noto Sans although
    // Merriweather has a few of its letters (λ, μ), bold ones in the fallback's bold face.
    void pdfFallbackFonts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("fonts");
        QTest::newRow("Latin") << QStringLiteral("Water") << QStringList{"Merriweather-Black"};
        QTest::newRow("bold Latin") << QStringLiteral("**Water**") << QStringList{"Merriweather-Black"};
        QTest::newRow("Cyrillic") << QStringLiteral("Вода") << QStringList{"Merriweather-Black"};
        QTest::newRow("Greek") << QStringLiteral("Λαμπρός") << QStringList{"NotoSans-Regular"};
        QTest::newRow("bold Greek") << QStringLiteral("**Λαμπρός**") << QStringList{"NotoSans-Bold"};
        QTest::newRow("Arabic") << QStringLiteral("مرحبا") << QStringList{"NotoSansArabic-Regular"};
        QTest::newRow("bold Arabic") << QStringLiteral("**مرحبا**") << QStringList{"NotoSansArabic-Bold"};
        QTest::newRow("Hebrew") << QStringLiteral("שלום") << QStringList{"NotoSansHebrew-Regular"};
        QTest::newRow("Ethiopic") << QStringLiteral("ሰላም") << QStringList{"NotoSansEthiopic-Regular"};
    }
    void pdfFallbackFonts() {
        QFETCH(QString, text);
        QFETCH(QStringList, fonts);
        QTemporaryDir dir;
        const ExportResult result = await(generatePdf(text, QStringLiteral("t"), dir.path()));
        QVERIFY(result.ok());
        const QMap<QString, bool> found = pdfFonts(result.path);
        QCOMPARE(QStringList(found.keys()), fonts);
        for (bool embedded : found)
            QVERIFY(embedded);
        QCOMPARE(comparable(QString::fromUtf8(run(QStringLiteral("pdftotext"), {result.path, QStringLiteral("-")}).out))
                     .trimmed(),
                 QString(text).remove(QStringLiteral("**")));
    }

    // An Arabic document: every script Merriweather lacks is drawn in an embedded fallback
    // font, right-to-left lines are laid out right to left and set flush right (a bullet row's
    // bullet at the right margin), and a reader gets the text back in the order it was
    // written, the English words inside an Arabic line included.
    void pdfRightToLeft() {
        QTemporaryDir dir;
        const QStringList lines{
            QStringLiteral("تقرير عن مياه الشرب في القرى"),
            QStringLiteral("- **الآبار** هي المصدر الأول للمياه لا سيما في الصيف"),
            QStringLiteral("هذا سطر مختلط with English words في الوسط"),
            QStringLiteral("يلخص هذا التقرير نتائج مسح أجري بين الأسر"),
            QStringLiteral("Latin line in English"),
            QStringLiteral("Ελληνικά κείμενα"),
            QStringLiteral("ሰላም ለዓለም"),
            QStringLiteral("שלום עולם"),
        };
        const ExportResult result = await(generatePdf(lines.join(u'\n'), QStringLiteral("Arabic"), dir.path()));
        QVERIFY2(result.ok(), qPrintable(result.message));

        // Each script in its font, every one embedded; bold Arabic in the bold face.
        const QMap<QString, bool> fonts = pdfFonts(result.path);
        for (const char *name : {"Merriweather-Black", "NotoSansArabic-Regular", "NotoSansArabic-Bold",
                                 "NotoSans-Regular", "NotoSansEthiopic-Regular", "NotoSansHebrew-Regular"}) {
            QVERIFY2(fonts.contains(QLatin1String(name)), qPrintable(QStringList(fonts.keys()).join(u' ')));
            QVERIFY2(fonts.value(QLatin1String(name)), name);
        }

        // The text in logical order, line by line (the bullet first, as it stands first in
        // the row read from the right), as pdftotext gives it in its default mode (-raw keeps
        // the drawing order, one Arabic glyph a line). It puts the space at a change of
        // direction on the far side of the English run ("مختلط  with English wordsفي"), so
        // the spaces are left out: the characters and their order are compared.
        QStringList expected = lines;
        expected[1] = QStringLiteral("• الآبار هي المصدر الأول للمياه لا سيما في الصيف");
        for (QString &line : expected)
            line.remove(u' ');
        const QString read =
            QString::fromUtf8(run(QStringLiteral("pdftotext"), {result.path, QStringLiteral("-")}).out);
        QCOMPARE(comparable(read).remove(u' ').split(u'\n', Qt::SkipEmptyParts), expected);

        // The words in rows: pdftotext gives each Arabic glyph as a word, and the words of one
        // row drawn in different fonts have different tops, so a row is the words whose
        // middles lie within a few points of each other. Right-to-left rows end at the right
        // margin, left-to-right rows start at the left margin.
        QList<Word> all = pdfWords(result.path);
        auto middle = [](const Word &w) { return w.y + w.height / 2; };
        std::sort(all.begin(), all.end(), [&](const Word &a, const Word &b) { return middle(a) < middle(b); });
        QList<QList<Word>> ordered;
        for (const Word &w : all) {
            if (ordered.isEmpty() || middle(w) - middle(ordered.back().front()) > 6) ordered.append(QList<Word>());
            ordered.back().append(w);
        }
        QCOMPARE(ordered.size(), lines.size());
        const double right = kPdfPageWidth - kPdfMargin;
        for (int i = 0; i < lines.size(); ++i) {
            double minX = 1e9, maxX = 0;
            for (const Word &w : ordered[i]) {
                minX = std::min(minX, w.x);
                maxX = std::max(maxX, w.right);
            }
            const QString where = QStringLiteral("row %1: %2 to %3").arg(i).arg(minX).arg(maxX);
            if (lines[i].isRightToLeft()) {
                QVERIFY2(std::abs(maxX - right) < 1.5, qPrintable(where));
                QVERIFY2(minX > kPdfMargin + 20, qPrintable(where)); // flush right, not full
            } else {
                QVERIFY2(std::abs(minX - kPdfMargin) < 1.5, qPrintable(where));
            }
        }
        // The bullet stands at the right margin, its text one column in from it.
        const QList<Word> &bulletRow = ordered[1];
        double textRight = 0;
        int bullets = 0;
        for (const Word &w : bulletRow) {
            if (w.text == QStringLiteral("\u2022")) {
                ++bullets;
                QVERIFY2(std::abs(w.right - right) < 1.5, qPrintable(QString::number(w.right)));
            } else {
                textRight = std::max(textRight, w.right);
            }
        }
        QCOMPARE(bullets, 1);
        QVERIFY2(std::abs(textRight - (right - kPdfBulletColumn)) < 1.5, qPrintable(QString::number(textRight)));
        // In the mixed row the English words run left to right, the Arabic words that open the
        // line stand on their right and those that close it on their left, each read from the
        // right.
        const QList<Word> &mixed = ordered[2];
        auto xOf = [&mixed](const QString &text) {
            for (const Word &w : mixed)
                if (comparable(w.text) == text) return w.x;
            return -1.0;
        };
        const double with = xOf(QStringLiteral("with")), english = xOf(QStringLiteral("English")),
                     words = xOf(QStringLiteral("words"));
        QVERIFY(with > 0 && english > with && words > english);
        auto readFromTheRight = [&mixed](double from, double to) {
            QList<Word> part;
            for (const Word &w : mixed)
                if (w.x > from && w.x < to && w.text.isRightToLeft()) part.append(w);
            std::sort(part.begin(), part.end(), [](const Word &a, const Word &b) { return a.x > b.x; });
            QString text;
            for (const Word &w : part)
                text += comparable(w.text);
            return text;
        };
        QCOMPARE(readFromTheRight(words, 1e9), QStringLiteral("هذاسطرمختلط"));
        QCOMPARE(readFromTheRight(0, with), QStringLiteral("فيالوسط"));
    }

    // Names from the titles, later duplicates replacing earlier ones in place, mode 0644,
    // UTF-8 names and contents.
    void zipArchive() {
        QTemporaryDir dir;
        const Json documents = Json::parse(R"json([
            {"title": "main.py", "content": "print('old')"},
            {"title": "app.module.ts", "content": "export {};"},
            {"title": "日本語.txt", "content": "こんにちは ✓"},
            {"title": "main.py", "content": "print('new')"},
            {"content": "untitled content"},
            {"title": "../../evil.sh", "content": "rm -rf /"}
        ])json");
        const QString path = await(saveFilesAsZip(documents, QStringLiteral("Bundle"), dir.path()));
        QCOMPARE(path, dir.filePath(QStringLiteral("Bundle.zip")));

        const Run names = run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
        QCOMPARE(QString::fromUtf8(names.out).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{"main.py", "app.ts", QStringLiteral("日本語.txt"), "untitled", "_sh"}));
        const QStringList listing = QString::fromUtf8(run(QStringLiteral("unzip"), {QStringLiteral("-Z"), path}).out)
                                        .split(u'\n', Qt::SkipEmptyParts);
        int entries = 0;
        const QString today = QDate::currentDate().toString(QStringLiteral("yy-MMM-dd"));
        for (const QString &line : listing) {
            if (!line.startsWith(u'-')) continue;
            ++entries;
            QVERIFY2(line.startsWith(QLatin1String("-rw-r--r--")) && line.contains(QLatin1String(" unx ")),
                     qPrintable(line));
            QVERIFY2(line.contains(QLatin1String(" defF ")) || line.contains(QLatin1String(" defS ")) ||
                         line.contains(QLatin1String(" stor ")),
                     qPrintable(line));
            QVERIFY2(line.contains(today, Qt::CaseInsensitive), qPrintable(line + QStringLiteral(" / ") + today));
        }
        QCOMPARE(entries, 5);

        auto content = [&](const QString &name) {
            return QString::fromUtf8(run(QStringLiteral("unzip"), {QStringLiteral("-p"), path, name}).out);
        };
        QCOMPARE(content(QStringLiteral("main.py")), QStringLiteral("print('new')"));
        QCOMPARE(content(QStringLiteral("日本語.txt")), QStringLiteral("こんにちは ✓"));
        QCOMPARE(content(QStringLiteral("untitled")), QStringLiteral("untitled content"));

        // Unpacking writes only inside the target folder.
        QTemporaryDir out;
        const QString target = out.filePath(QStringLiteral("a/b"));
        QVERIFY(QDir().mkpath(target));
        QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-q"), path, QStringLiteral("-d"), target}).status, 0);
        QCOMPARE(files(out.filePath(QStringLiteral("a"))), QStringList{});

        // Exporting again replaces the archive.
        const Json again = Json::parse(R"([{"title": "only.txt", "content": "x"}])");
        QCOMPARE(await(saveFilesAsZip(again, QStringLiteral("Bundle"), dir.path())), path);
        QCOMPARE(files(dir.path()), QStringList{"Bundle.zip"});
        QCOMPARE(QString::fromUtf8(run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path}).out).trimmed(),
                 QStringLiteral("only.txt"));
    }

    // No documents still gives a valid (empty) archive.
    void zipEmpty() {
        QTemporaryDir dir;
        const QString path = await(saveFilesAsZip(Json::array(), QStringLiteral("Empty"), dir.path()));
        const Run r =
            run(kPython,
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))"), path});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out.trimmed(), QByteArray("0"));
    }
};

QTEST_MAIN(TestExport)
#include "test_export.moc"
