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

// The blocks of a DOCX file (read_docx_blocks.py).
QJsonObject readDocxBlocks(const QString &path) {
    const QString script =
        qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/tests/support/read_docx_blocks.py");
    const Run r = run(kPython, {script, path});
    if (r.status != 0) qWarning() << r.err;
    return QJsonDocument::fromJson(r.out).object();
}

QString joined(const QJsonValue &value) {
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << (v.isArray() ? v.toArray()[0].toString() + u'=' + v.toArray()[1].toString() : v.toString());
    return out.join(u'|');
}

// Each block in one line: "h2 text", "p text", "code text", "quote text", "li1 decimal@3
// text" (depth, format, start when not 1), then the marked runs ("[b:x|y]", "[i:...]",
// "[code:...]", "[s:...]", "[link:text=address]"); a table as "table<header rows>[ rtl]
// cells|of|a|row / ... align=<column alignments>".
QStringList describeBlocks(const QJsonArray &blocks) {
    QStringList out;
    for (const QJsonValue &value : blocks) {
        const QJsonObject b = value.toObject();
        if (b[QStringLiteral("kind")].toString() == QLatin1String("table")) {
            QStringList rows;
            for (const QJsonValue &row : b[QStringLiteral("rows")].toArray())
                rows << strings(row).join(u'|');
            out << QStringLiteral("table%1%2 %3 align=%4")
                       .arg(b[QStringLiteral("headerRows")].toInt())
                       .arg(b[QStringLiteral("bidi")].toBool() ? QStringLiteral(" rtl") : QString())
                       .arg(rows.join(QStringLiteral(" / ")), strings(b[QStringLiteral("align")]).join(u','));
            continue;
        }
        const QString style = b[QStringLiteral("style")].toString();
        const QJsonObject list = b[QStringLiteral("list")].toObject();
        QString line;
        if (b[QStringLiteral("heading")].toInt() > 0)
            line = QStringLiteral("h%1 ").arg(b[QStringLiteral("heading")].toInt());
        else if (style == QLatin1String("Source Code"))
            line = QStringLiteral("code ");
        else if (style == QLatin1String("Quote"))
            line = QStringLiteral("quote ");
        else if (!list.isEmpty())
            line = QStringLiteral("li%1 %2%3 ")
                       .arg(list[QStringLiteral("level")].toInt())
                       .arg(list[QStringLiteral("format")].toString())
                       .arg(list[QStringLiteral("start")].toInt() != 1
                                ? QStringLiteral("@%1").arg(list[QStringLiteral("start")].toInt())
                                : QString());
        else
            line = QStringLiteral("p ");
        line += b[QStringLiteral("text")].toString();
        const char *marks[][2] = {{"bold", "b"}, {"italic", "i"}, {"code", "code"}, {"strike", "s"}, {"links", "link"}};
        for (const auto &mark : marks) {
            if (style == QLatin1String("Source Code") && qstrcmp(mark[0], "code") == 0) continue;
            const QString runs = joined(b[QLatin1String(mark[0])]);
            if (!runs.isEmpty()) line += QStringLiteral(" [%1:%2]").arg(QLatin1String(mark[1]), runs);
        }
        out << line;
    }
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

// The words of the pages' bodies: the page numbers in the bottom margin left out.
QList<Word> bodyWords(const QString &path) {
    QList<Word> words = pdfWords(path);
    words.removeIf([](const Word &w) { return w.y > kPdfPageHeight - kPdfMargin; });
    return words;
}

// pdftotext's text of each page without its last line, the page number.
QString bodyText(const QString &path) {
    const QString all = QString::fromUtf8(run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out);
    QStringList pages;
    for (const QString &page : all.split(u'\f', Qt::SkipEmptyParts)) {
        QStringList lines = page.trimmed().split(u'\n');
        if (!lines.isEmpty()) lines.removeLast();
        pages << lines.join(u'\n');
    }
    return pages.join(u'\n');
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
    // Each kind of block as a word processor reads it back: heading styles with their outline
    // levels, Normal paragraphs whose line breaks stay, the marks of runs, hyperlinks (only to
    // web and mail addresses), Word numbering at its depth, tables, code and quotes.
    void docxBlocks_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("blocks");

        QTest::newRow("heading levels") << "# One\n## Two\n###### Six\n####### Seven\nUnder\n---"
                                        << QStringList{"h1 One", "h2 Two", "h6 Six", "h2 ####### Seven\nUnder"};
        QTest::newRow("setext heading") << "Title\n==\nSub\n---" << QStringList{"h1 Title", "h2 Sub"};
        QTest::newRow("a hash that starts no heading")
            << "# Learn C#\nC# and F# #1" << QStringList{"h1 Learn C#", "p C# and F# #1"};
        QTest::newRow("old plain document: one line per paragraph")
            << "REPORT\n**Total:** 25\nunpaired ** here\n• dot item\n\nNext paragraph"
            << QStringList{"p REPORT\nTotal: 25\nunpaired ** here\n• dot item [b:Total:]", "p Next paragraph"};
        QTest::newRow("a bold span over a line break")
            << "end **open\nclose** next" << QStringList{"p end open\nclose next [b:open\nclose]"};
        QTest::newRow("marks") << "a **b** *c* `d` ~~e~~ ***f*** _g_"
                               << QStringList{"p a b c d e f g [b:b|f] [i:c|f|g] [code:d] [s:e]"};
        QTest::newRow("links") << "[site](https://example.com/a?b=1&c=2), [mail](mailto:a@b.org), <https://x.org> "
                                  "and [bad](javascript:alert(1)) [file](file:///etc/passwd)"
                               << QStringList{"p site, mail, https://x.org and bad file "
                                              "[link:site=https://example.com/a?b=1&c=2|mail=mailto:a@b.org|"
                                              "https://x.org=https://x.org]"};
        QTest::newRow("nested lists") << "- a\n  - b\n    1. c\n    2. d\n- e\n\n  more of e"
                                      << QStringList{"li0 bullet a",  "li1 bullet b", "li2 decimal c",
                                                     "li2 decimal d", "li0 bullet e", "p more of e"};
        QTest::newRow("ordered lists keep their start")
            << "3. three\n4. four\n\ntext\n\n1. one\n2. two"
            << QStringList{"li0 decimal@3 three", "li0 decimal@3 four", "p text", "li0 decimal one", "li0 decimal two"};
        QTest::newRow("star and plus bullets") << "* star\n+ plus" << QStringList{"li0 bullet star", "li0 bullet plus"};
        QTest::newRow("table with alignment and marks")
            << "| Item | **Cost** | Note | Plain |\n|:--|--:|:-:|---|\n| Flour | 10 | *fresh* | x |\n| Sugar | 5 |"
            << QStringList{"table1 Item|Cost|Note|Plain / Flour|10|fresh|x / Sugar|5|| align=left,right,center,"};
        QTest::newRow("code block") << "Before:\n\n```python\nprint(1)\n  x = 2 # not a heading\n```"
                                    << QStringList{"p Before:", "code print(1)\n  x = 2 # not a heading"};
        QTest::newRow("quote") << "> quoted **bold**\n> more\n\nafter"
                               << QStringList{"quote quoted bold\nmore [b:bold]", "p after"};
        QTest::newRow("raw HTML stays text")
            << "<b>hi</b> <script>alert(1)</script>\n\n<div>\nx\n</div>"
            << QStringList{"p <b>hi</b> <script>alert(1)</script>", "p <div>\nx\n</div>"};
        QTest::newRow("XML special characters and control characters")
            << QStringLiteral("<tag & \"quote\" 'apos' tab\there bell\x07gone\x0c") + QChar(0xFFFE)
            << QStringList{"p <tag & \"quote\" 'apos' tab\there bellgone"};
        QTest::newRow("non-ASCII") << "## Ünïcödé ✓\n日本 **語**" << QStringList{"h2 Ünïcödé ✓", "p 日本 語 [b:語]"};
        QTest::newRow("thematic break") << "a\n\n***\n\nb" << QStringList{"p a", "p ", "p b"};
        QTest::newRow("empty text") << "" << QStringList{};
    }
    void docxBlocks() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, blocks);
        QTemporaryDir dir;
        const ExportResult result = await(generateDoc(markdown, QStringLiteral("Report"), dir.path()));
        QCOMPARE(result.path, dir.filePath(QStringLiteral("Report.docx")));
        QCOMPARE(result.message, QStringLiteral("Saved DOCX: Report.docx"));
        QCOMPARE(describeBlocks(readDocxBlocks(result.path)[QStringLiteral("blocks")].toArray()), blocks);
    }

    // The package: styles, numbering, the page number in the footer, a bordered table whose
    // header row repeats, every part deflated.
    void docxPackage() {
        QTemporaryDir dir;
        const ExportResult result =
            await(generateDoc(QStringLiteral("# T\n\n- a\n\n| h |\n|---|\n| c |\n\n[l](https://example.com)"),
                              QStringLiteral("P"), dir.path()));
        QVERIFY(result.ok());
        const QJsonObject docx = readDocxBlocks(result.path);
        QCOMPARE(strings(docx[QStringLiteral("fields")]), QStringList{"PAGE"});
        const QJsonArray blocks = docx[QStringLiteral("blocks")].toArray();
        QCOMPARE(blocks.size(), 4);
        const QJsonObject table = blocks[2].toObject();
        QCOMPARE(table[QStringLiteral("headerRows")].toInt(), 1);
        QVERIFY(table[QStringLiteral("borders")].toBool());
        QCOMPARE(blocks[0].toObject()[QStringLiteral("style")].toString(), QStringLiteral("Heading 1"));
        QCOMPARE(blocks[3].toObject()[QStringLiteral("style")].toString(), QStringLiteral("Normal"));
        const QStringList parts = strings(docx[QStringLiteral("parts")]);
        for (const char *part : {"word/document.xml", "word/styles.xml", "word/numbering.xml", "word/footer1.xml",
                                 "word/settings.xml", "word/fontTable.xml"})
            QVERIFY2(parts.contains(QLatin1String(part)), part);
        const Run info = run(QStringLiteral("unzip"), {QStringLiteral("-Z"), result.path});
        QCOMPARE(QString::fromUtf8(info.out).count(QStringLiteral(" defN ")), parts.size());
        // The styles a reader lists: the six headings, code and quote.
        const Run styles = run(kPython, {QStringLiteral("-c"),
                                         QStringLiteral("import docx,sys; print('|'.join(s.name "
                                                        "for s in docx.Document(sys.argv[1]).styles))"),
                                         result.path});
        const QStringList names = QString::fromUtf8(styles.out).trimmed().split(u'|');
        for (const char *name : {"Normal", "Heading 1", "Heading 2", "Heading 3", "Heading 4", "Heading 5", "Heading 6",
                                 "Source Code", "Quote", "Hyperlink"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
    }

    // A paragraph whose first strong character is right to left is a right-to-left paragraph
    // of right-to-left runs, its text as written; the document then names a complex-script
    // font at the size of the others. A document without one, even with Arabic words inside a
    // left-to-right paragraph, has neither.
    void docxRightToLeft_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("Arabic") << QStringLiteral("تقرير عن مياه الشرب") << QStringLiteral("تقرير عن مياه الشرب")
                                << true;
        QTest::newRow("Arabic list item with bold")
            << QStringLiteral("- **الآبار** هي المصدر") << QStringLiteral("الآبار هي المصدر") << true;
        QTest::newRow("Arabic heading") << QStringLiteral("## الملخص") << QStringLiteral("الملخص") << true;
        QTest::newRow("Arabic then English") << QStringLiteral("هذا سطر with English words في الوسط")
                                             << QStringLiteral("هذا سطر with English words في الوسط") << true;
        QTest::newRow("digits, then Arabic") << QStringLiteral("25 مشاركا") << QStringLiteral("25 مشاركا") << true;
        QTest::newRow("Hebrew") << QStringLiteral("שלום עולם") << QStringLiteral("שלום עולם") << true;
        QTest::newRow("English then Arabic")
            << QStringLiteral("Total: مجموع 25") << QStringLiteral("Total: مجموع 25") << false;
        QTest::newRow("Ethiopic") << QStringLiteral("ሰላም ለዓለም") << QStringLiteral("ሰላም ለዓለም") << false;
    }
    void docxRightToLeft() {
        QFETCH(QString, markdown);
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        QTemporaryDir dir;
        // The paragraph amid a Latin and an Arabic one: its direction is its own.
        const QString source = QStringLiteral("Latin first\n\n") + markdown + QStringLiteral("\n\nعربي");
        const ExportResult result = await(generateDoc(source, QStringLiteral("t"), dir.path()));
        QVERIFY(result.ok());
        const QJsonObject docx = readDocxDirection(result.path);
        const QJsonArray paragraphs = docx[QStringLiteral("paragraphs")].toArray();
        QCOMPARE(paragraphs.size(), 3);
        const QStringList texts{QStringLiteral("Latin first"), text, QStringLiteral("عربي")};
        const QList<bool> directions{false, rightToLeft, true};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject p = paragraphs[i].toObject();
            QCOMPARE(p[QStringLiteral("text")].toString(), texts[i]);
            QCOMPARE(p[QStringLiteral("bidi")].toBool(), directions[i]);
            QCOMPARE(p[QStringLiteral("rtl")].toBool(), directions[i]);
        }
        QCOMPARE(docx[QStringLiteral("csFont")].toString(), QStringLiteral("Arial"));
        QCOMPARE(docx[QStringLiteral("csSize")].toString(), QStringLiteral("22"));
        QCOMPARE(strings(docx[QStringLiteral("fontTable")]), (QStringList{"Calibri", "Arial", "Courier New"}));
    }
    void docxRightToLeftTable() {
        QTemporaryDir dir;
        const QString source =
            QStringLiteral("| البند | المبلغ |\n|---|--:|\n| الدقيق | 10 |\n\n| A | B |\n|---|---|\n| "
                           "c | d |");
        const ExportResult result = await(generateDoc(source, QStringLiteral("t"), dir.path()));
        QVERIFY(result.ok());
        QCOMPARE(describeBlocks(readDocxBlocks(result.path)[QStringLiteral("blocks")].toArray()),
                 (QStringList{QStringLiteral("table1 rtl البند|المبلغ / الدقيق|10 align=,right"),
                              QStringLiteral("table1 A|B / c|d align=,")}));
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
        QCOMPARE(strings(docx[QStringLiteral("fontTable")]), (QStringList{"Calibri", "Courier New"}));
    }

    // The text file of `tolvane export --docx` as a word processor shows it: a leading
    // byte-order mark is not part of the first line (one later in the text is kept as it is),
    // and malformed bytes show as U+FFFD instead of failing the export.
    void exportCommandText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("paragraphs");
        QTest::newRow("plain") << QByteArray("one\ntwo\n\nthree") << QStringList{"p one\ntwo", "p three"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF# one") << QStringList{"h1 one"};
        QTest::newRow("mark inside the text") << QByteArray("a\xEF\xBB\xBF"
                                                            "b")
                                              << QStringList{QStringLiteral("p a\uFEFFb")};
        QTest::newRow("malformed") << QByteArray("a\xC3(b\xFF\nz")
                                   << QStringList{QStringLiteral("p a\uFFFD(b\uFFFD\nz")};
        QTest::newRow("cut short at the end")
            << QByteArray("ok \xE2\x82") << QStringList{QStringLiteral("p ok \uFFFD\uFFFD")};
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
        QCOMPARE(describeBlocks(readDocxBlocks(outcome.line)[QStringLiteral("blocks")].toArray()), paragraphs);
    }

    // A long text (a few hundred kilobytes) reads back block for block.
    void docxLongText() {
        QTemporaryDir dir;
        QStringList sections;
        QStringList expected;
        for (int i = 0; sections.join(QStringLiteral("\n\n")).size() < 400 * 1024; ++i) {
            sections << QStringLiteral("## Part %1").arg(i)
                     << QStringLiteral("Line %1 <b> & \"q\" **Ünïcödé** ✓ 日本 ").arg(i).repeated(1 + i % 5)
                     << QStringLiteral("- item %1\n  - sub %1").arg(i);
            expected << QStringLiteral("h2 Part %1").arg(i)
                     << QStringLiteral("p ") +
                            QStringLiteral("Line %1 <b> & \"q\" Ünïcödé ✓ 日本 ").arg(i).repeated(1 + i % 5).trimmed() +
                            QStringLiteral(" [b:") + QStringList(1 + i % 5, QStringLiteral("Ünïcödé")).join(u'|') +
                            QStringLiteral("]")
                     << QStringLiteral("li0 bullet item %1").arg(i) << QStringLiteral("li1 bullet sub %1").arg(i);
        }
        const ExportResult result =
            await(generateDoc(sections.join(QStringLiteral("\n\n")), QStringLiteral("Long"), dir.path()));
        QVERIFY(result.ok());
        QCOMPARE(describeBlocks(readDocxBlocks(result.path)[QStringLiteral("blocks")].toArray()), expected);
        const Run test = run(QStringLiteral("unzip"), {QStringLiteral("-tq"), result.path});
        QCOMPARE(test.status, 0);
    }

    // Several documents in one file: a contents field, then each document on a new page under
    // its title as a first-level heading, its own headings one level lower.
    void docxSeveralDocuments() {
        QTemporaryDir dir;
        const QList<TitledText> documents{{QStringLiteral("Business Plan"), QStringLiteral("# Summary\nText one")},
                                          {QStringLiteral("خطة"), QStringLiteral("نص")}};
        const ExportResult result = await(generateDoc(documents, QStringLiteral("Run"), dir.path()));
        QVERIFY(result.ok());
        QCOMPARE(describeBlocks(readDocxBlocks(result.path)[QStringLiteral("blocks")].toArray()),
                 (QStringList{"p Contents", "p Business Plan\nخطة", "p ", "h1 Business Plan", "h2 Summary",
                              "p Text one", "p ", QStringLiteral("h1 خطة"), QStringLiteral("p نص")}));
        const Run body =
            run(QStringLiteral("unzip"), {QStringLiteral("-p"), result.path, QStringLiteral("word/document.xml")});
        QVERIFY(body.out.contains("TOC \\o \"1-3\""));
        QCOMPARE(body.out.count("<w:br w:type=\"page\"/>"), 2);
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
        QVERIFY(plain.contains(QLatin1String("star item")));
        QVERIFY(!plain.contains(QLatin1String("* star item")));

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
        // Each page's number at its foot.
        for (int page = 1; page <= pages; ++page) {
            bool numbered = false;
            for (const Word &w : words)
                numbered = numbered ||
                           (w.page == page && w.text == QString::number(page) && w.y > kPdfPageHeight - kPdfMargin);
            QVERIFY2(numbered, qPrintable(QString::number(page)));
        }
        // Every page starts at the top margin.
        for (int page = 1; page <= pages; ++page) {
            double top = 1e9;
            for (const Word &w : words)
                if (w.page == page) top = std::min(top, w.y);
            QVERIFY2(top > kPdfMargin - 0.5 && top < kPdfMargin + 1, qPrintable(QString::number(top)));
        }
    }

    // Where things land: the 2 cm margin, the list columns by depth, the gap after a
    // paragraph, quotes indented, headings larger.
    void pdfLayout() {
        QTemporaryDir dir;
        const QString text = QStringLiteral("Alpha\nBeta\n\nGamma\n\n- Dash\n  - Deep\n\n1. One\n\n> Quoted\n\n## "
                                            "Hash\n\n[Link](https://example.com/a)");
        const ExportResult result = await(generatePdf(text, QStringLiteral("Layout"), dir.path()));
        QVERIFY(result.ok());
        const QList<Word> words = bodyWords(result.path);
        auto at = [&words](const char *text) { return findWord(words, QString::fromUtf8(text)); };
        const Word *alpha = at("Alpha"), *beta = at("Beta"), *gamma = at("Gamma"), *dash = at("Dash"),
                   *deep = at("Deep"), *one = at("One"), *quoted = at("Quoted"), *hash = at("Hash"),
                   *bullet = at("\u2022"), *circle = at("\u25E6"), *number = at("1.");
        QVERIFY(alpha && beta && gamma && dash && deep && one && quoted && hash && bullet && circle && number);

        const double lineStep = beta->y - alpha->y;
        QVERIFY(lineStep > 14 && lineStep < 25);
        QVERIFY2(std::abs((gamma->y - beta->y) - (lineStep + kPdfBlankGap)) < 0.5,
                 qPrintable(QStringLiteral("%1 %2").arg(gamma->y - beta->y).arg(lineStep)));
        for (const Word *w : {alpha, beta, gamma, hash, bullet, number})
            QVERIFY2(std::abs(w->x - kPdfMargin) < 1.5, qPrintable(w->text));
        for (const Word *w : {dash, one, circle})
            QVERIFY2(std::abs(w->x - (kPdfMargin + kPdfBulletColumn)) < 1.5, qPrintable(w->text));
        QVERIFY(std::abs(deep->x - (kPdfMargin + 2 * kPdfBulletColumn)) < 1.5);
        QVERIFY(quoted->x > kPdfMargin + 10);
        QVERIFY(hash->height > alpha->height * 1.2);
        // The link opens its address.
        QVERIFY(readFile(result.path).contains("/URI (https://example.com/a)"));
    }

    // A long table breaks between rows across pages, its header row drawn again at the top of
    // each; a reader gets the cells row by row and no Markdown marker anywhere.
    void pdfTableAndCode() {
        QTemporaryDir dir;
        QString text = QStringLiteral("## Budget\n\n| Item | Cost | Note |\n|:--|--:|:-:|\n");
        for (int i = 1; i <= 60; ++i)
            text += QStringLiteral("| Row%1 | %2 | *n%1* |\n").arg(i, 2, 10, QLatin1Char('0')).arg(i * 10);
        text += QStringLiteral("\n```\nint main() { return 0; }\n```\n\n> **Note:** quoted ~~old~~\n");
        const ExportResult result = await(generatePdf(text, QStringLiteral("Table"), dir.path()));
        QVERIFY2(result.ok(), qPrintable(result.message));
        const QList<Word> words = bodyWords(result.path);
        QMap<int, int> headers;
        QMap<int, int> rows;
        int previous = 0;
        for (const Word &w : words) {
            if (w.text == QLatin1String("Item")) ++headers[w.page];
            if (!w.text.startsWith(QLatin1String("Row"))) continue;
            ++rows[w.page];
            QCOMPARE(w.text.mid(3).toInt(), previous + 1);
            previous = w.text.mid(3).toInt();
        }
        QCOMPARE(previous, 60);
        QVERIFY2(rows.size() >= 2, "the table spans pages");
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            QCOMPARE(headers.value(it.key()), 1);
        // Each header cell stands on the first row of its page, above the page's first row.
        for (const Word &w : words)
            if (w.text == QLatin1String("Item"))
                for (const Word &r : words)
                    if (r.page == w.page && r.text.startsWith(QLatin1String("Row"))) QVERIFY(r.y > w.y);
        const QString plain = bodyText(result.path);
        for (const char *marker : {"|", "**", "```", "~~", "##", "> ", "*n"})
            QVERIFY2(!plain.contains(QLatin1String(marker)), marker);
        QVERIFY(plain.contains(QLatin1String("int main() { return 0; }")));
        QVERIFY(plain.contains(QLatin1String("Note: quoted old")));
    }

    // Several documents in one PDF: a contents page with their titles, then each on a new page
    // under its title.
    void pdfSeveralDocuments() {
        QTemporaryDir dir;
        const QList<TitledText> documents{{QStringLiteral("Alpha Plan"), QStringLiteral("# Summary\nFirst text")},
                                          {QStringLiteral("Beta Profile"), QStringLiteral("Second text")}};
        const ExportResult result = await(generatePdf(documents, QStringLiteral("Run"), dir.path()));
        QVERIFY(result.ok());
        const QList<Word> words = bodyWords(result.path);
        auto pagesOf = [&words](const QString &text) {
            QList<int> pages;
            for (const Word &w : words)
                if (w.text == text) pages << w.page;
            return pages;
        };
        QCOMPARE(pagesOf(QStringLiteral("Contents")), QList<int>{1});
        QCOMPARE(pagesOf(QStringLiteral("Alpha")), (QList<int>{1, 2}));
        QCOMPARE(pagesOf(QStringLiteral("Beta")), (QList<int>{1, 3}));
        QCOMPARE(pagesOf(QStringLiteral("First")), QList<int>{2});
        QCOMPARE(pagesOf(QStringLiteral("Second")), QList<int>{3});
        // Each title's line on the contents page ends, at the right margin, with the page its
        // document starts on.
        for (const auto &[name, start] : {std::pair{"Alpha", "2"}, std::pair{"Beta", "3"}}) {
            const Word *entry = nullptr, *number = nullptr;
            for (const Word &w : words)
                if (w.page == 1 && w.text == QLatin1String(name)) entry = &w;
            QVERIFY2(entry, name);
            for (const Word &w : words)
                if (w.page == 1 && w.text == QLatin1String(start) && qAbs(w.y - entry->y) < 2) number = &w;
            QVERIFY2(number, start);
            QVERIFY(number->x > entry->right + 200);
        }
        // The document's own heading is smaller than its title.
        const Word *title = nullptr;
        const Word *summary = findWord(words, QStringLiteral("Summary"));
        for (const Word &w : words)
            if (w.text == QLatin1String("Alpha") && w.page == 2) title = &w;
        QVERIFY(title && summary);
        QVERIFY(title->height > summary->height);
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
        for (const Word &w : bodyWords(result.path))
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
        // The page number is in Merriweather too.
        QTest::newRow("Greek") << QStringLiteral("Λαμπρός") << QStringList{"Merriweather-Black", "NotoSans-Regular"};
        QTest::newRow("bold Greek") << QStringLiteral("**Λαμπρός**")
                                    << QStringList{"Merriweather-Black", "NotoSans-Bold"};
        QTest::newRow("Arabic") << QStringLiteral("مرحبا")
                                << QStringList{"Merriweather-Black", "NotoSansArabic-Regular"};
        QTest::newRow("bold Arabic") << QStringLiteral("**مرحبا**")
                                     << QStringList{"Merriweather-Black", "NotoSansArabic-Bold"};
        QTest::newRow("Hebrew") << QStringLiteral("שלום")
                                << QStringList{"Merriweather-Black", "NotoSansHebrew-Regular"};
        QTest::newRow("Ethiopic") << QStringLiteral("ሰላም")
                                  << QStringList{"Merriweather-Black", "NotoSansEthiopic-Regular"};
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
        QCOMPARE(comparable(bodyText(result.path)).trimmed(), QString(text).remove(QStringLiteral("**")));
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
        const ExportResult result =
            await(generatePdf(lines.join(QStringLiteral("\n\n")), QStringLiteral("Arabic"), dir.path()));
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
        QCOMPARE(comparable(bodyText(result.path)).remove(u' ').split(u'\n', Qt::SkipEmptyParts), expected);

        // The words in rows: pdftotext gives each Arabic glyph as a word, and the words of one
        // row drawn in different fonts have different tops, so a row is the words whose
        // middles lie within a few points of each other. Right-to-left rows end at the right
        // margin, left-to-right rows start at the left margin.
        QList<Word> all = bodyWords(result.path);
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
