#include "core/export/markdown.h"
#include "core/export/safe_name.h"
#include "core/export/zip_writer.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace tolvane;

namespace {

// Runs as one text: plain runs as they are, bold runs inside <b></b>.
QString show(const QList<TextRun> &runs) {
    QString out;
    for (const TextRun &run : runs)
        out += run.bold ? QStringLiteral("<b>") + run.text + QStringLiteral("</b>") : run.text;
    return out;
}

} // namespace

class TestMarkdown : public QObject {
    Q_OBJECT
private slots:
    // The markup as the screen shows it (and, line by line, as the PDF draws it).
    void markup_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("runs");

        QTest::newRow("bold span then plain") << "**Total:** 25"
                                              << "<b>Total:</b> 25";
        QTest::newRow("several spans on a line") << "a **b** c **d**"
                                                 << "a <b>b</b> c <b>d</b>";
        QTest::newRow("unpaired pair stays") << "unpaired ** here"
                                             << "unpaired ** here";
        QTest::newRow("no span across a line break") << "end **open\nclose** next"
                                                     << "end **open\nclose** next";
        QTest::newRow("no span across CR LF") << "**a\r\nb**"
                                              << "**a\r\nb**";
        QTest::newRow("lazy: first closing pair on the same line") << "**a\nb** **c**"
                                                                   << "**a\nb<b> </b>c**";
        QTest::newRow("spans on two lines") << "**x**\n**y**"
                                            << "<b>x</b>\n<b>y</b>";
        QTest::newRow("four asterisks: empty bold run") << "****"
                                                        << "<b></b>";
        QTest::newRow("triple asterisks") << "***x***"
                                          << "<b>*x</b>*";
        QTest::newRow("single asterisks untouched") << "*single* and * star"
                                                    << "*single* and * star";
        QTest::newRow("hash and space") << "# word"
                                        << " word";
        QTest::newRow("every hash, inside words too") << "word# and ## more #"
                                                      << "word and  more ";
        QTest::newRow("code fences") << "```cpp\nint x;\n```"
                                     << "cpp\nint x;\n";
        QTest::newRow("hashes go before fences") << "`#``"
                                                 << "";
        QTest::newRow("hash inside a span") << "**#bold#**"
                                            << "<b>bold</b>";
        QTest::newRow("hyphen without space is text") << "-item\n- item"
                                                      << "-item\n- item";
        QTest::newRow("empty text") << ""
                                    << "";
        QTest::newRow("non-ASCII") << "日本 **語** ✓"
                                   << "日本 <b>語</b> ✓";
    }
    void markup() {
        QFETCH(QString, text);
        QFETCH(QString, runs);
        QCOMPARE(show(parseMarkdown(text)), runs);
    }

    // The PDF runs of a line: the given font, bold runs with the bold weight and nothing else.
    void pdfLine() {
        QFont font(QStringLiteral("Some Family"));
        font.setPointSizeF(14);
        const QList<PdfTextRun> runs = parsePdfMarkdownLine(QStringLiteral("## **Total:** 25"), font);
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[0].text, QStringLiteral(" "));
        QCOMPARE(runs[1].text, QStringLiteral("Total:"));
        QCOMPARE(runs[2].text, QStringLiteral(" 25"));
        QCOMPARE(runs[0].font, font);
        QCOMPARE(runs[2].font, font);
        QFont bold = font;
        bold.setWeight(QFont::Bold);
        QCOMPARE(runs[1].font, bold);
        QCOMPARE(runs[1].font.family(), font.family());
        QCOMPARE(runs[1].font.pointSizeF(), 14.0);
    }

    // The on-screen block: one block, line feeds as line breaks, bold only where marked.
    void screenDocument() {
        QTextDocument document;
        renderMarkdown(document, parseMarkdown(QStringLiteral("# Title\n**Total:** 25")));
        QCOMPARE(document.blockCount(), 1);
        const QTextBlock block = document.firstBlock();
        QCOMPARE(block.text(), QStringLiteral(" Title") + QChar(QChar::LineSeparator) + QStringLiteral("Total: 25"));
        QStringList bolds;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QCOMPARE(fragment.charFormat().font().pixelSize(), 16);
            QCOMPARE(fragment.charFormat().foreground().color(), QColor(Qt::black));
            if (fragment.charFormat().fontWeight() == QFont::Bold) bolds << fragment.text();
        }
        QCOMPARE(bolds, QStringList{QStringLiteral("Total:")});
        QCOMPARE(document.defaultFont().family(), QStringLiteral("ABeeZee"));
    }

    void safeName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("safe");

        QTest::newRow("plain") << "Business Plan"
                               << ".docx"
                               << "Business Plan.docx";
        QTest::newRow("non-ASCII kept") << "Résumé – 2024 ✓"
                                        << ".pdf"
                                        << "Résumé – 2024 ✓.pdf";
        QTest::newRow("parent directories") << "../../etc/passwd"
                                            << ".pdf"
                                            << "___.._etc_passwd.pdf";
        QTest::newRow("dot dot") << ".."
                                 << ""
                                 << "__";
        QTest::newRow("dot") << "."
                             << ".zip"
                             << "_.zip";
        QTest::newRow("hidden file") << ".bashrc"
                                     << ""
                                     << "_bashrc";
        QTest::newRow("absolute path") << "/tmp/x"
                                       << ".docx"
                                       << "_tmp_x.docx";
        QTest::newRow("backslashes and drive") << "C:\\Windows\\x"
                                               << ".docx"
                                               << "C__Windows_x.docx";
        QTest::newRow("characters Windows refuses") << "what? <now> \"q\" |*"
                                                    << ".pdf"
                                                    << "what_ _now_ _q_ __.pdf";
        QTest::newRow("control characters") << "line\nbreak\t\x01"
                                            << ".pdf"
                                            << "line_break__.pdf";
        QTest::newRow("empty") << ""
                               << ".docx"
                               << "untitled.docx";
        QTest::newRow("empty without extension") << ""
                                                 << ""
                                                 << "untitled";
        QTest::newRow("trailing dot and space, no extension") << "notes. "
                                                              << ""
                                                              << "notes__";
        QTest::newRow("trailing dot before an extension") << "notes."
                                                          << ".pdf"
                                                          << "notes..pdf";
        QTest::newRow("device name") << "CON"
                                     << ".docx"
                                     << "_CON.docx";
        QTest::newRow("device name, any case, with extension") << "com1.txt"
                                                               << ""
                                                               << "_com1.txt";
        QTest::newRow("device name with a space") << "nul .txt"
                                                  << ""
                                                  << "_nul .txt";
        QTest::newRow("longer than a device name") << "CONSOLE"
                                                   << ""
                                                   << "CONSOLE";
        QTest::newRow("COM10 is no device") << "COM10"
                                            << ""
                                            << "COM10";
        QTest::newRow("dots inside kept") << "v1.2 final"
                                          << ".pdf"
                                          << "v1.2 final.pdf";
        QTest::newRow("COM0") << "COM0"
                              << ".pdf"
                              << "_COM0.pdf";
        QTest::newRow("lpt0 with its own extension") << "lpt0.txt"
                                                     << ""
                                                     << "_lpt0.txt";
        QTest::newRow("CONIN$") << "CONIN$"
                                << ".docx"
                                << "_CONIN$.docx";
        QTest::newRow("conout$, any case, with extension") << "Conout$.log"
                                                           << ""
                                                           << "_Conout$.log";
        QTest::newRow("CONIN$ with a space") << "conin$ .txt"
                                             << ""
                                             << "_conin$ .txt";
        QTest::newRow("longer than CONOUT$") << "CONOUT$2"
                                             << ""
                                             << "CONOUT$2";

        // Shortened to 255 bytes of UTF-8 with the extension kept, cut between characters.
        const QString a250 = QString(250, u'a');
        QTest::newRow("255 bytes kept") << a250 << ".docx" << a250 + ".docx";
        QTest::newRow("256 bytes shortened") << a250 + "b"
                                             << ".docx" << a250 + ".docx";
        QTest::newRow("long, own extension kept") << QString(300, u'x') + ".py"
                                                  << "" << QString(252, u'x') + ".py";
        QTest::newRow("long, no extension") << QString(300, u'x') << "" << QString(255, u'x');
        QTest::newRow("long, a long tail after a dot is no extension") << "a." + QString(300, u'x') << ""
                                                                       << "a." + QString(253, u'x');
        // "é" is two bytes: 125 of them and one "a" fill 251 bytes; one more "é" would be 253.
        QTest::newRow("two-byte letters not split") << "a" + QString(200, u'\u00E9') << ".pdf"
                                                    << "a" + QString(125, u'\u00E9') + ".pdf";
        QTest::newRow("four-byte characters not split") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(100) << ".pdf"
                                                        << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(62) + ".pdf";
        QTest::newRow("accent stays with its letter")
            << QString(249, u'a') + QStringLiteral("e\u0301e\u0301") << ".docx" << QString(249, u'a') + ".docx";
        QTest::newRow("cut after a space, no extension")
            << QString(254, u'a') + " " + QString(10, u'b') << "" << QString(254, u'a') + "_";
        QTest::newRow("device prefix counted") << "CON." + QString(300, u'x') << ".pdf"
                                               << "_CON." + QString(246, u'x') + ".pdf";
    }
    void safeName() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, safe);
        const QString made = safeFileName(name, extension);
        QCOMPARE(made, safe);
        QVERIFY(made.toUtf8().size() <= kMaxFileNameBytes);
    }

    void zipEntryName_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("entry");

        QTest::newRow("one dot unchanged") << "main.py"
                                           << "main.py";
        QTest::newRow("middle part dropped") << "app.module.ts"
                                             << "app.ts";
        QTest::newRow("no dot") << "README"
                                << "README";
        QTest::newRow("leading dot") << ".gitignore"
                                     << "_gitignore";
        QTest::newRow("traversal") << "../../evil.sh"
                                   << "_sh";
        QTest::newRow("folder flattened") << "src/main.cpp"
                                          << "src_main.cpp";
        QTest::newRow("absolute") << "/etc/cron.d/job"
                                  << "_etc_cron.d_job";
        QTest::newRow("trailing dot") << "a."
                                      << "a_";
        QTest::newRow("empty") << ""
                               << "untitled";
        QTest::newRow("non-ASCII") << "日本語.txt"
                                   << "日本語.txt";
    }
    void zipEntryName() {
        QFETCH(QString, title);
        QFETCH(QString, entry);
        QCOMPARE(tolvane::zipEntryName(title), entry);
    }

    // Names from titles, later duplicates replacing earlier ones in place.
    void entries() {
        const Json documents = Json::parse(R"([
            {"title": "a.txt", "content": "one"},
            {"title": "b.x.md", "content": "two"},
            {"content": "no title"},
            {"title": "c.txt"},
            {"title": "a.txt", "content": "three"},
            {"title": "b.md", "content": "four"},
            {"title": "../a.txt", "content": "five"}
        ])");
        const QList<ZipEntry> out = documentEntries(documents);
        QStringList names;
        QStringList contents;
        for (const ZipEntry &e : out) {
            names << e.name;
            contents << QString::fromUtf8(e.bytes);
        }
        QCOMPARE(names, (QStringList{"a.txt", "b.md", "untitled", "c.txt", "_txt"}));
        QCOMPARE(contents, (QStringList{"three", "four", "no title", "", "five"}));
    }
};

QTEST_MAIN(TestMarkdown)
#include "test_markdown.moc"
