/*
 * Tests the Markdown tree, its rendering into a QTextDocument, and the names given to exported
 * files and zip entries. The tree tests parse a text and flatten the result with the show
 * overloads into one compact string, so that a whole structure is compared in a single line. The
 * rendering tests walk the blocks of a QTextDocument, filled either at once or in steps, and look
 * at formats as well as text. The naming tests compare final strings, including their length in
 * UTF-8 bytes.
 */
#include "core/export/markdown.h"
#include "core/export/safe_name.h"
#include "core/export/zip_writer.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

using namespace tolvane;

namespace {

// Runs as one text: marks as <b>, <i>, <c> (code), <s> (struck), <a address>, a line break
// as "/".
QString show(const MarkdownRuns &runs) {
    QString out;
    for (const MarkdownRun &run : runs) {
        // A break carries no text of its own to show, so its other fields are ignored.
        if (run.lineBreak) {
            out += u'/';
            continue;
        }
        QString text = run.text;
        // The order of these steps fixes the nesting: code is innermost and the link outermost. A
        // run that is both bold and italic therefore always reads <b><i>bi</i></b>, whichever way
        // it was typed.
        if (run.code) text = QStringLiteral("<c>") + text + QStringLiteral("</c>");
        if (run.strike) text = QStringLiteral("<s>") + text + QStringLiteral("</s>");
        if (run.italic) text = QStringLiteral("<i>") + text + QStringLiteral("</i>");
        if (run.bold) text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
        if (!run.link.isEmpty()) text = QStringLiteral("<a ") + run.link + u'>' + text + QStringLiteral("</a>");
        out += text;
    }
    return out;
}

// Declared ahead because blocks and lists of blocks call each other: a list, item or quote shows
// its children through this overload, which in turn shows each block.
QString show(const std::vector<MarkdownBlock> &blocks);

// Gives one block as a short tag with its content in brackets. Paragraphs and headings print their
// runs, lists, items and quotes recurse into their children, and code is printed raw. Brackets
// inside the text are not escaped, so the result is meant for comparing and not for parsing.
QString show(const MarkdownBlock &block) {
    switch (block.kind) {
    case MarkdownBlock::Kind::Paragraph:
        return QStringLiteral("p[") + show(block.runs) + u']';
    case MarkdownBlock::Kind::Heading:
        return QStringLiteral("h%1[").arg(block.level) + show(block.runs) + u']';
    case MarkdownBlock::Kind::List:
        // An ordered list shows its first number, so "3. a" begins with ol3[; the items themselves
        // carry no number.
        return (block.ordered ? QStringLiteral("ol%1[").arg(block.start) : QStringLiteral("ul[")) +
               show(block.children) + u']';
    case MarkdownBlock::Kind::Item:
        return QStringLiteral("li[") + show(block.children) + u']';
    case MarkdownBlock::Kind::Quote:
        return QStringLiteral("quote[") + show(block.children) + u']';
    case MarkdownBlock::Kind::CodeBlock:
        return QStringLiteral("code(") + block.info + QStringLiteral(")[") + block.code + u']';
    case MarkdownBlock::Kind::Rule:
        return QStringLiteral("hr");
    case MarkdownBlock::Kind::Table: {
        QStringList parts;
        QStringList aligns;
        // One letter per column, with "-" for a column whose delimiter names no side; that differs
        // from an explicit left.
        for (MarkdownAlign a : block.alignments)
            aligns << QString(QChar(a == MarkdownAlign::Left     ? u'l'
                                    : a == MarkdownAlign::Right  ? u'r'
                                    : a == MarkdownAlign::Center ? u'c'
                                                                 : u'-'));
        parts << aligns.join(u',');
        // The header is simply the first of the rows. Rows are parted by "|" and cells by ",", so
        // an empty last cell shows as a trailing comma, as in "1,2,".
        for (const auto &row : block.rows) {
            QStringList cells;
            for (const MarkdownRuns &cell : row)
                cells << show(cell);
            parts << cells.join(u',');
        }
        return QStringLiteral("table[") + parts.join(u'|') + u']';
    }
    }
    // The switch has no default label, so a compiler can warn about a new Kind without a case;
    // this return covers values outside the enum.
    return {};
}

// Blocks are joined by one space, and no blocks at all give an empty string, which is what the
// "empty text" row expects.
QString show(const std::vector<MarkdownBlock> &blocks) {
    QStringList out;
    for (const MarkdownBlock &block : blocks)
        out << show(block);
    return out.join(u' ');
}

} // namespace

class TestMarkdown : public QObject {
    Q_OBJECT
private slots:
    // The one tree every view draws: CommonMark with GitHub tables, line breaks kept, raw HTML
    // and unsafe link addresses left as text.
    void tree_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tree");

        QTest::newRow("bold span then plain") << "**Total:** 25"
                                              << "p[<b>Total:</b> 25]";
        // A list may interrupt a paragraph without a blank line before it, while "Next" needs the
        // blank line to avoid becoming a continuation of the last item.
        QTest::newRow("old plain text: lines stay lines") << "REPORT\n**Total:** 25\n- item\n\nNext"
                                                          << "p[REPORT/<b>Total:</b> 25] ul[li[p[item]]] p[Next]";
        QTest::newRow("unpaired pair stays") << "unpaired ** here"
                                             << "p[unpaired ** here]";
        // CommonMark lets emphasis run over a line break inside a paragraph; an opening pair
        // that nothing closes stays as typed.
        QTest::newRow("a span across a line break") << "end **open\nclose** next"
                                                    << "p[end <b>open</b>/<b>close</b> next]";
        QTest::newRow("a pair never closed") << "**open\nclose"
                                             << "p[**open/close]";
        // A heading needs its "#" at the start of the line and a space after it; it also ends the
        // paragraph above without a blank line.
        QTest::newRow("C# is no heading") << "C# and F#\n# Learn C#"
                                          << "p[C# and F#] h1[Learn C#]";
        QTest::newRow("hash without space") << "#hashtag"
                                            << "p[#hashtag]";
        QTest::newRow("heading levels") << "# a\n### c\n###### f"
                                        << "h1[a] h3[c] h6[f]";
        QTest::newRow("emphasis") << "*i* _j_ ***bi*** `x*y` ~~gone~~"
                                  << "p[<i>i</i> <i>j</i> <b><i>bi</i></b> <c>x*y</c> <s>gone</s>]";
        // Four asterisks alone on a line have nothing to embrace, so they are read as a thematic
        // break and not as empty bold text.
        QTest::newRow("four asterisks: a rule") << "****"
                                                << "hr";
        // Indentation decides the nesting: "- c" starts in the column where the text of "4. b"
        // starts, so it belongs to that item, and "- d" is two columns deeper, inside "c".
        QTest::newRow("nested lists with a start") << "3. a\n4. b\n   - c\n     - d"
                                                   << "ol3[li[p[a]] li[p[b] ul[li[p[c] ul[li[p[d]]]]]]]";
        QTest::newRow("hyphen without space is text") << "-item"
                                                      << "p[-item]";
        // The header fixes the number of columns at three: the row with two cells is filled up
        // with an empty one, and the fourth cell "extra" is dropped.
        QTest::newRow("table") << "| A | **B** | C |\n|:--|--:|:-:|\n| 1 | 2 |\n| x | y | z | extra |"
                               << "table[l,r,c|A,<b>B</b>,C|1,2,|x,y,z]";
        QTest::newRow("pipes without a delimiter row are text") << "a | b\nc | d"
                                                                << "p[a | b/c | d]";
        // Only the first word after the fence is kept as info. Inside the fence nothing is read as
        // Markdown, and the leading spaces stay.
        QTest::newRow("code block keeps its lines") << "```python extra\n# not a heading\n  **x**\n```"
                                                    << "code(python)[# not a heading\n  **x**]";
        QTest::newRow("quote") << "> a\n> b"
                               << "quote[p[a/b]]";
        // Covers both forms of HTML: the first line would be an HTML block in CommonMark, the
        // second has a tag in the middle of a paragraph.
        QTest::newRow("raw HTML is text") << "<script>alert(1)</script>\n\nx <img src=x onerror=y> y"
                                          << "p[<script>alert(1)</script>] p[x <img src=x onerror=y> y]";
        // An address in angle brackets serves as its own link text, hence the repetition in the
        // last link.
        QTest::newRow("safe links") << "[w](https://a.org/x?y=1) [m](mailto:a@b.c) <http://b.org>"
                                    << "p[<a https://a.org/x?y=1>w</a> <a mailto:a@b.c>m</a> "
                                       "<a http://b.org>http://b.org</a>]";
        // For the javascript, file and data schemes the link is dropped and its label stays, so
        // nothing in the tree carries the address.
        QTest::newRow("unsafe links are text") << "[x](javascript:alert(1)) [y](file:///etc/passwd) [z](data:t)"
                                               << "p[x y z]";
        // The picture is reduced to its alternative text, and the address does not appear, not
        // even as a link.
        QTest::newRow("image: its description") << "![a chart](https://a.org/c.png)"
                                                << "p[a chart]";
        QTest::newRow("empty text") << ""
                                    << "";
        QTest::newRow("non-ASCII") << "日本 **語** ✓"
                                   << "p[日本 <b>語</b> ✓]";
    }
    void tree() {
        QFETCH(QString, text);
        QFETCH(QString, tree);
        QCOMPARE(show(parseMarkdown(text).blocks), tree);
    }

    void direction_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("Arabic paragraph") << QStringLiteral("مرحبا **بكم**") << true;
        // Digits have no strong direction, so the first Arabic letter after them decides.
        QTest::newRow("digits then Arabic") << QStringLiteral("25 مشاركا") << true;
        // The first strong letter wins: the Arabic word later in the line does not turn the
        // paragraph.
        QTest::newRow("English first") << QStringLiteral("Total: مجموع") << false;
        // A list has no runs of its own, so the answer has to come from the text inside its item,
        // here from within a bold span.
        QTest::newRow("Arabic list") << QStringLiteral("- **الآبار** هي") << true;
        QTest::newRow("Arabic table") << QStringLiteral("| البند | x |\n|---|---|\n| 1 | 2 |") << true;
        // With nothing in the first cell and a Latin letter in the next, the table stays left to
        // right.
        QTest::newRow("table, empty first cell") << QStringLiteral("|  | x |\n|---|---|\n| 1 | 2 |") << false;
    }
    void direction() {
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        const MarkdownDocument document = parseMarkdown(text);
        // Guards the index below, since a failed QCOMPARE leaves the slot. The cast matches the
        // type of size(), because QCOMPARE wants both sides alike.
        QCOMPARE(document.blocks.size(), size_t(1));
        QCOMPARE(blockIsRightToLeft(document.blocks[0]), rightToLeft);
    }

    // The window's rendering of the tree: heading blocks, lists, a table with its header row,
    // bold, links carrying their address, the base style.
    void screenDocument() {
        QTextDocument document;
        renderMarkdown(document, parseMarkdown(QStringLiteral(
                                     "# Title\n**Total:** 25\nnext line\n\n- a\n- b\n\n5. five\n\n| H | I |\n"
                                     "|---|--:|\n| c | d |\n\n[site](https://example.com)")));
        // The title is expected in the very first block: rendering must not leave the empty block
        // of a new document in front of it.
        QTextBlock block = document.firstBlock();
        QCOMPARE(block.blockFormat().headingLevel(), 1);
        QCOMPARE(block.text(), QStringLiteral("Title"));
        block = block.next();
        // A line break inside a paragraph becomes a line separator character and not a new block,
        // so both lines share one block and its format.
        QCOMPARE(block.text(), QStringLiteral("Total: 25") + QChar(QChar::LineSeparator) + QStringLiteral("next line"));
        QStringList bolds;
        // Qt splits a block into fragments wherever the character format changes, so the bold
        // words come out as a fragment of their own. Each fragment, bold or not, must keep the
        // base size and colour.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QCOMPARE(fragment.charFormat().font().pixelSize(), 16);
            QCOMPARE(fragment.charFormat().foreground().color(), QColor(Qt::black));
            if (fragment.charFormat().fontWeight() == QFont::Bold) bolds << fragment.text();
        }
        QCOMPARE(bolds, QStringList{QStringLiteral("Total:")});
        block = block.next();
        QVERIFY(block.textList());
        // The count belongs to the QTextList, so 2 proves that both items joined one list instead
        // of starting one each.
        QCOMPARE(block.textList()->count(), 2);
        QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDisc);
        // Two steps, from item "a" over item "b" to the ordered item.
        block = block.next().next();
        // The number is part of the block's text. A number drawn by QTextList itself would not
        // appear in text().
        QCOMPARE(block.text(), QStringLiteral("5. five"));
        QCOMPARE(document.defaultFont().family(), QStringLiteral("ABeeZee"));

        QTextTable *table = nullptr;
        QString href;
        // Blocks inside table cells belong to the same chain as the others, so one walk finds both
        // the table and the link. The first table is kept, and href holds the last anchor seen.
        for (QTextBlock b = document.firstBlock(); b.isValid(); b = b.next()) {
            QTextCursor cursor(b);
            if (!table) table = cursor.currentTable();
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor()) href = it.fragment().charFormat().anchorHref();
        }
        QVERIFY(table);
        // One header row and one body row; the delimiter line only sets the alignment and makes no
        // row.
        QCOMPARE(table->rows(), 2);
        QCOMPARE(table->columns(), 2);
        QCOMPARE(table->format().headerRowCount(), 1);
        QCOMPARE(table->cellAt(1, 1).firstCursorPosition().block().text(), QStringLiteral("d"));
        // Tested as a flag because an alignment value may combine horizontal and vertical bits.
        // The "--:" of the second column has to reach the cell's block.
        QVERIFY(table->cellAt(1, 1).firstCursorPosition().blockFormat().alignment() & Qt::AlignRight);
        QCOMPARE(href, QStringLiteral("https://example.com"));
    }

    // Rendered a block at a time (as the window does with a long document), the document is
    // the one rendered at once: same text, blocks, lists and tables.
    void renderInSteps() {
        // Mixes headings, both kinds of list, a rule, a table, code and a quote, since an error at
        // the seam between two steps may show only after certain kinds of block.
        const QString text = QStringLiteral("# T\n\n- a\n- b\n\n---\n\n| H | I |\n|---|---|\n| c | d |\n\nafter\n\n1. "
                                            "one\n2. two\n\n```\nx\n```\n\n> q");
        const MarkdownDocument tree = parseMarkdown(text);
        QTextDocument whole;
        renderMarkdown(whole, tree);
        QTextDocument steps;
        // Prepares the document before the first append, in place of the setup that renderMarkdown
        // does for a whole tree.
        startMarkdown(steps);
        size_t next = 0;
        int count = 0;
        while (next < tree.blocks.size()) {
            // Takes the index of the first block to add and returns the index to go on from; the
            // loop ends only because each call moves forward.
            next = appendMarkdown(steps, tree, next, 0);
            ++count;
        }
        // With 0 as the last argument each call adds one block, so there are as many calls as
        // top-level blocks.
        QCOMPARE(count, int(tree.blocks.size()));
        QCOMPARE(steps.toPlainText(), whole.toPlainText());
        // Has to hold before the loop below, which tests only the first document for its end while
        // stepping through both.
        QCOMPARE(steps.blockCount(), whole.blockCount());
        for (QTextBlock a = whole.firstBlock(), b = steps.firstBlock(); a.isValid(); a = a.next(), b = b.next()) {
            // Lists and tables are objects of their own document, so the pointers can never be
            // equal; only their presence is compared.
            QCOMPARE(bool(b.textList()), bool(a.textList()));
            QCOMPARE(b.blockFormat().headingLevel(), a.blockFormat().headingLevel());
            QCOMPARE(bool(QTextCursor(b).currentTable()), bool(QTextCursor(a).currentTable()));
        }
        // Starting again empties the document.
        startMarkdown(steps);
        // The index goes back to 0 together with the new tree; old content left behind would show
        // up in the plain text.
        appendMarkdown(steps, parseMarkdown(QStringLiteral("new")), 0, 0);
        QCOMPARE(steps.toPlainText(), QStringLiteral("new"));
    }

    void safeName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("safe");

        // The rows give a title, the extension to append (which may be empty) and the whole name
        // expected. Replacing keeps the length, one "_" for each character that cannot stay.
        QTest::newRow("plain") << "Business Plan"
                               << ".docx"
                               << "Business Plan.docx";
        QTest::newRow("non-ASCII kept") << "Résumé – 2024 ✓"
                                        << ".pdf"
                                        << "Résumé – 2024 ✓.pdf";
        // Slashes become "_" first in effect, giving ".._.._etc_passwd"; then both leading dots
        // are replaced as well, while the dots further inside stay.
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
        // Without any title the word "untitled" stands in, so the name is never empty or a bare
        // extension.
        QTest::newRow("empty") << ""
                               << ".docx"
                               << "untitled.docx";
        QTest::newRow("empty without extension") << ""
                                                 << ""
                                                 << "untitled";
        // Windows drops dots and spaces at the end of a name, so both are replaced.
        QTest::newRow("trailing dot and space, no extension") << "notes. "
                                                              << ""
                                                              << "notes__";
        // The same dot is kept here, because with the extension appended it is no longer the last
        // character.
        QTest::newRow("trailing dot before an extension") << "notes."
                                                          << ".pdf"
                                                          << "notes..pdf";
        // Windows reserves its device names even with an extension, so the check looks at the part
        // before the dot, without regard to case, and puts "_" in front.
        QTest::newRow("device name") << "CON"
                                     << ".docx"
                                     << "_CON.docx";
        QTest::newRow("device name, any case, with extension") << "com1.txt"
                                                               << ""
                                                               << "_com1.txt";
        // A space between the device name and the dot does not hide it: "nul " still counts as
        // NUL.
        QTest::newRow("device name with a space") << "nul .txt"
                                                  << ""
                                                  << "_nul .txt";
        QTest::newRow("longer than a device name") << "CONSOLE"
                                                   << ""
                                                   << "CONSOLE";
        // Only a single digit after COM makes a device, so the match has to cover the whole part
        // and not just its beginning.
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
        // 250 letters and the five bytes of ".docx" make exactly 255, the longest name that passes
        // unchanged.
        QTest::newRow("255 bytes kept") << a250 << ".docx" << a250 + ".docx";
        QTest::newRow("256 bytes shortened") << a250 + "b"
                                             << ".docx" << a250 + ".docx";
        // With no extension given, a short one at the end of the title is kept instead: 252 + 3 =
        // 255 bytes.
        QTest::newRow("long, own extension kept") << QString(300, u'x') + ".py"
                                                  << "" << QString(252, u'x') + ".py";
        QTest::newRow("long, no extension") << QString(300, u'x') << "" << QString(255, u'x');
        // The 300 characters after the dot are too many for an extension, so the name is cut at
        // its end: 2 + 253 = 255 bytes.
        QTest::newRow("long, a long tail after a dot is no extension") << "a." + QString(300, u'x') << ""
                                                                       << "a." + QString(253, u'x');
        // "é" is two bytes: 125 of them and one "a" fill 251 bytes; one more "é" would be 253.
        QTest::newRow("two-byte letters not split") << "a" + QString(200, u'\u00E9') << ".pdf"
                                                    << "a" + QString(125, u'\u00E9') + ".pdf";
        // Each character takes four bytes: 62 of them and ".pdf" make 252, and one more would
        // reach 256. In a QString each is a surrogate pair, which must not be cut in half.
        QTest::newRow("four-byte characters not split") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(100) << ".pdf"
                                                        << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(62) + ".pdf";
        // ".docx" leaves 250 bytes. The 249 letters and a bare "e" would fit, but its accent needs
        // two more, so letter and accent go together.
        QTest::newRow("accent stays with its letter")
            << QString(249, u'a') + QStringLiteral("e\u0301e\u0301") << ".docx" << QString(249, u'a') + ".docx";
        // Cutting at 255 bytes leaves a space at the end, which shows that the rule for trailing
        // characters is applied to the shortened name.
        QTest::newRow("cut after a space, no extension")
            << QString(254, u'a') + " " + QString(10, u'b') << "" << QString(254, u'a') + "_";
        // The added "_" counts towards the limit: 1 + 4 + 246 + 4 = 255 bytes.
        QTest::newRow("device prefix counted") << "CON." + QString(300, u'x') << ".pdf"
                                               << "_CON." + QString(246, u'x') + ".pdf";
    }
    void safeName() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, safe);
        const QString made = safeFileName(name, extension);
        QCOMPARE(made, safe);
        // Measured in UTF-8 bytes, since size() of a QString counts UTF-16 units and would miss
        // names of accented letters that are too long.
        QVERIFY(made.toUtf8().size() <= kMaxFileNameBytes);
    }

    void zipEntryName_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("entry");

        QTest::newRow("one dot unchanged") << "main.py"
                                           << "main.py";
        // Of the parts between dots only the first and the last are kept, so "module" is lost.
        QTest::newRow("middle part dropped") << "app.module.ts"
                                             << "app.ts";
        QTest::newRow("no dot") << "README"
                                << "README";
        QTest::newRow("leading dot") << ".gitignore"
                                     << "_gitignore";
        // The first part, before the first dot, is empty and the last is "sh"; the ".sh" they make
        // then has its leading dot replaced.
        QTest::newRow("traversal") << "../../evil.sh"
                                   << "_sh";
        QTest::newRow("folder flattened") << "src/main.cpp"
                                          << "src_main.cpp";
        // The only dot is in a folder name, so the parts are "/etc/cron" and "d/job". Joined again
        // they give the whole path, whose slashes then become "_".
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
        // Qualified because the slot of the same name hides the function.
        QCOMPARE(tolvane::zipEntryName(title), entry);
    }

    // Names from titles, later duplicates replacing earlier ones in place.
    void entries() {
        // Titles repeat both as typed ("a.txt") and only after shortening: "b.x.md" and "b.md"
        // both end up as "b.md". Missing titles and missing contents are covered too.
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
        // Duplicates are found by the finished name, and an entry keeps the place of its first
        // appearance. "../a.txt" becomes "_txt" and so does not replace "a.txt".
        QCOMPARE(names, (QStringList{"a.txt", "b.md", "untitled", "c.txt", "_txt"}));
        // "three" stands first because it took over the place of "one", and the document without
        // content still gives an entry with no bytes.
        QCOMPARE(contents, (QStringList{"three", "four", "no title", "", "five"}));
    }
};

// Needs the full main, with a GUI application object, because the rendering tests work with fonts
// and text documents.
QTEST_MAIN(TestMarkdown)
#include "test_markdown.moc"
