/*
 * Draws parsed Markdown into a QTextDocument for the screen, in one go or in slices that each keep
 * to a time budget. For slices, startMarkdown comes first, then appendMarkdown is called with the
 * index it last returned until that index reaches the number of blocks. Each call makes a fresh
 * ScreenWriter that walks the block tree and writes at the document's end. What one slice must
 * tell the next, whether a block has been written yet, is kept as a property on the document
 * itself.
 */
#include "core/export/markdown.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <limits>

namespace tolvane {

namespace {

constexpr int kBaseSize = 16;
// Pixel sizes for heading levels 1 to 6, indexed by level - 1; the last two equal the body size,
// so those headings stand out by weight and spacing alone.
constexpr int kHeadingSizes[] = {28, 24, 20, 18, 16, 16};

// The font is registered once, at the first call, and the family name is read from the font data.
// If loading fails the list is empty and the literal name is used, which Qt resolves to a
// substitute when no such font is installed.
QString screenFamily() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/ABeeZee-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("ABeeZee") : families.first();
    }();
    return family;
}

QFont baseFont() {
    QFont base(screenFamily());
    base.setPixelSize(kBaseSize);
    return base;
}

// Recursive writer behind the public functions. Two counters travel down the tree: depth for list
// nesting and quote for enclosing quotes; together they decide indents, margins and bullet shapes.
// The cursor has to stand at the end of what has been written whenever a block starts.
class ScreenWriter {
public:
    // Writes after what `document` holds; its first block is the rendering's first when no
    // block has been written yet.
    ScreenWriter(QTextDocument &document) : m_document(document), m_cursor(&document) {
        m_plain.setFont(baseFont());
        m_plain.setForeground(Qt::black);
        m_cursor.movePosition(QTextCursor::End);
        m_first = !document.property(kStarted).toBool();
    }
    // Hands the flag to the next writer on this document. A writer that added nothing leaves it as
    // it found it.
    ~ScreenWriter() { m_document.setProperty(kStarted, !m_first); }

    void blocks(const std::vector<MarkdownBlock> &blocks, int depth, int quote) {
        for (const MarkdownBlock &block : blocks)
            this->block(block, depth, quote);
    }

    void add(const MarkdownBlock &block) { this->block(block, 0, 0); }

    QTextCursor &cursor() { return m_cursor; }

private:
    // Starts the next block (the document's first block is already there).
    void startBlock(QTextBlockFormat format, const QTextCharFormat &chars) {
        // An emptied document still holds one empty block. The first block reuses it by taking
        // over its formats; inserting instead would leave a blank line on top.
        if (m_first) {
            m_cursor.setBlockFormat(format);
            m_cursor.setBlockCharFormat(chars);
            m_first = false;
        } else {
            m_cursor.insertBlock(format, chars);
        }
    }

    static QTextBlockFormat paragraphFormat(bool rtl, int quote) {
        QTextBlockFormat format;
        format.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        format.setBottomMargin(8);
        if (quote > 0) {
            // The margin grows on both sides with each level: text in a quote within a quote gets
            // 48 on the left and 48 on the right.
            format.setLeftMargin(24 * quote);
            format.setRightMargin(24 * quote);
        }
        return format;
    }

    void runs(const MarkdownRuns &runs, const QTextCharFormat &base) {
        for (const MarkdownRun &run : runs) {
            if (run.lineBreak) {
                // A line separator breaks the line inside the same block. A "\n" would make
                // insertText start a new block, with its own margins.
                m_cursor.insertText(QString(QChar::LineSeparator), base);
                continue;
            }
            // Each run starts again from the base format, so bold or a link ends with its run
            // while a heading's size carries through all of its runs.
            QTextCharFormat format = base;
            if (run.bold) format.setFontWeight(QFont::Bold);
            if (run.italic) format.setFontItalic(true);
            if (run.strike) format.setFontStrikeOut(true);
            if (run.code) {
                format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
                format.setBackground(QColor(0xEE, 0xEE, 0xEE));
            }
            if (!run.link.isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(run.link);
                format.setForeground(QColor(0x05, 0x63, 0xC1));
                format.setFontUnderline(true);
                format.setToolTip(run.link);
            }
            m_cursor.insertText(run.text, format);
        }
    }

    void block(const MarkdownBlock &block, int depth, int quote) {
        switch (block.kind) {
        case MarkdownBlock::Kind::Paragraph: {
            QTextCharFormat chars = m_plain;
            if (quote > 0) chars.setForeground(QColor(0x40, 0x40, 0x40));
            startBlock(paragraphFormat(runsAreRightToLeft(block.runs), quote), chars);
            runs(block.runs, chars);
            break;
        }
        case MarkdownBlock::Kind::Heading: {
            // The clamp also guards the lookup in kHeadingSizes below: a level of 0 reads entry 0,
            // a level of 9 reads entry 5.
            const int level = std::clamp(block.level, 1, 6);
            QTextBlockFormat format = paragraphFormat(runsAreRightToLeft(block.runs), quote);
            format.setHeadingLevel(level);
            format.setTopMargin(level <= 2 ? 14 : 10);
            QTextCharFormat chars = m_plain;
            chars.setFontWeight(QFont::Bold);
            // The size is set through a whole QFont because the format's own size setter takes
            // points, while the sizes here are pixels.
            QFont font = chars.font();
            font.setPixelSize(kHeadingSizes[level - 1]);
            font.setBold(true);
            chars.setFont(font);
            startBlock(format, chars);
            runs(block.runs, chars);
            break;
        }
        case MarkdownBlock::Kind::Rule: {
            QTextBlockFormat format;
            // The rule is an empty block that carries only this property, drawn across the full
            // width. The next block brings a format of its own, so the line does not repeat.
            format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                               QTextLength(QTextLength::PercentageLength, 100));
            startBlock(format, m_plain);
            break;
        }
        case MarkdownBlock::Kind::CodeBlock: {
            QTextBlockFormat format = paragraphFormat(false, quote);
            format.setBackground(QColor(0xF2, 0xF2, 0xF2));
            format.setNonBreakableLines(true);
            QTextCharFormat chars = m_plain;
            chars.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
            startBlock(format, chars);
            QString code = block.code;
            // Keeps the whole listing in one block, so that its background is one area and no
            // paragraph margin falls between code lines.
            code.replace(u'\n', QChar::LineSeparator);
            m_cursor.insertText(code, chars);
            break;
        }
        // A quote writes no block itself; its children are written one quote level deeper, which
        // gives them the margins and, for paragraphs, the grey text.
        case MarkdownBlock::Kind::Quote:
            blocks(block.children, depth, quote + 1);
            break;
        case MarkdownBlock::Kind::List:
            list(block, depth, quote);
            break;
        case MarkdownBlock::Kind::Item:
            blocks(block.children, depth, quote);
            break;
        case MarkdownBlock::Kind::Table:
            table(block, quote);
            break;
        }
    }

    // Writes each item's first paragraph as the list entry and hands its other children to block()
    // one level deeper, so a nested list comes back here with depth + 1.
    void list(const MarkdownBlock &list, int depth, int quote) {
        static const QTextListFormat::Style bullets[] = {QTextListFormat::ListDisc, QTextListFormat::ListCircle,
                                                         QTextListFormat::ListSquare};
        QTextListFormat format;
        format.setStyle(list.ordered ? QTextListFormat::ListDecimal : bullets[depth % 3]);
        // Depth and quotes share one indent: a top-level list has 1, a list nested once inside a
        // single quote has 3. That is why the entries' own paragraph format is made with quote 0.
        format.setIndent(depth + 1 + quote);
        // Qt's lists count from 1: a list that starts elsewhere has its numbers written out.
        const bool ownNumbers = list.ordered && list.start != 1;
        QTextList *textList = nullptr;
        int index = 0;
        for (const MarkdownBlock &item : list.children) {
            const QString label = listLabel(list, index++, depth);
            bool listed = false;
            for (const MarkdownBlock &child : item.children) {
                if (!listed && child.kind == MarkdownBlock::Kind::Paragraph) {
                    QTextBlockFormat blockFormat = paragraphFormat(runsAreRightToLeft(child.runs), 0);
                    blockFormat.setBottomMargin(2);
                    if (ownNumbers) blockFormat.setIndent(depth + 1 + quote);
                    startBlock(blockFormat, m_plain);
                    // The QTextList is made at the first entry, from the block just started, and
                    // later entries join it. Numbering thus goes on across a nested list between
                    // two items. With written-out numbers there is no QTextList, so the block
                    // carries the indent itself.
                    if (ownNumbers)
                        m_cursor.insertText(label + u' ', m_plain);
                    else if (!textList)
                        textList = m_cursor.createList(format);
                    else
                        textList->add(m_cursor.block());
                    runs(child.runs, m_plain);
                    listed = true;
                    continue;
                }
                block(child, depth + 1, quote);
            }
        }
    }

    void table(const MarkdownBlock &table, int quote) {
        const int columns = int(table.alignments.size());
        const int rows = int(table.rows.size());
        // insertTable returns null for zero rows or columns, and the cells below are reached
        // through its result.
        if (columns == 0 || rows == 0) return;
        startBlock(paragraphFormat(false, quote), m_plain);
        QTextTableFormat format;
        format.setHeaderRowCount(1);
        format.setBorder(1);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(QColor(0x80, 0x80, 0x80));
        format.setBorderCollapse(true);
        format.setCellPadding(4);
        format.setCellSpacing(0);
        if (blockIsRightToLeft(table)) format.setLayoutDirection(Qt::RightToLeft);
        QTextTable *textTable = m_cursor.insertTable(rows, columns, format);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                QTextTableCell cell = textTable->cellAt(r, c);
                QTextCursor cursor = cell.firstCursorPosition();
                QTextBlockFormat blockFormat;
                // Every row must hold at least as many cells as there are alignments, since the
                // column count comes from those and the access is unchecked.
                const MarkdownRuns &runs = table.rows[size_t(r)][size_t(c)];
                blockFormat.setLayoutDirection(runsAreRightToLeft(runs) ? Qt::RightToLeft : Qt::LeftToRight);
                switch (table.alignments[size_t(c)]) {
                case MarkdownAlign::Left:
                    // Without AlignAbsolute, Qt mirrors left and right in a right-to-left cell,
                    // and the column would no longer line up with its left-to-right cells.
                    blockFormat.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
                    break;
                case MarkdownAlign::Center:
                    blockFormat.setAlignment(Qt::AlignHCenter);
                    break;
                case MarkdownAlign::Right:
                    blockFormat.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
                    break;
                case MarkdownAlign::None:
                    break;
                }
                cursor.setBlockFormat(blockFormat);
                QTextCharFormat chars = m_plain;
                if (r == 0) {
                    chars.setFontWeight(QFont::Bold);
                    QTextTableCellFormat cellFormat;
                    cellFormat.setBackground(QColor(0xD9, 0xE2, 0xF3));
                    cell.setFormat(cellFormat);
                }
                // runs() writes through m_cursor, so the cell's cursor takes its place for the
                // call and is swapped out again afterwards.
                std::swap(cursor, m_cursor);
                this->runs(runs, chars);
                std::swap(cursor, m_cursor);
            }
        }
        // Moves from the last cell to the block that follows the table. Otherwise the next block
        // would be inserted inside that cell.
        m_cursor = textTable->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
        m_first = false;
    }

    static constexpr char kStarted[] = "markdownStarted";

    QTextDocument &m_document;
    QTextCursor m_cursor;
    QTextCharFormat m_plain;
    bool m_first = true;
};

} // namespace

void startMarkdown(QTextDocument &document) {
    // A rendering is shown, never edited: no history of its making is kept.
    document.setUndoRedoEnabled(false);
    document.clear();
    document.setDefaultFont(baseFont());
    // Clearing the document does not touch its properties, so the flag is reset by hand. The name
    // must match ScreenWriter::kStarted, or a second rendering would begin below an empty block.
    document.setProperty("markdownStarted", false);
}

// Returns the index of the first block not yet written. The clock is read only after an edit, so a
// call with blocks left writes at least one even on a budget of 0, and it may overrun by the
// length of its last edit.
size_t appendMarkdown(QTextDocument &document, const MarkdownDocument &markdown, size_t from, int budgetMs) {
    QElapsedTimer clock;
    clock.start();
    ScreenWriter writer(document);
    // Blocks go in by edits of a few: the layout and the views learn of an edit once, not at
    // each insertion, and lay it out before the clock is read, so that the budget counts the
    // layout too. The edits grow while they take less than a quarter of the budget and shrink
    // when they take more, down to one block.
    const qint64 editNs = qint64(budgetMs) * 250000;
    size_t edit = 1;
    size_t next = from;
    while (next < markdown.blocks.size()) {
        const qint64 editStart = clock.nsecsElapsed();
        writer.cursor().beginEditBlock();
        for (size_t end = std::min(next + edit, markdown.blocks.size()); next < end; ++next)
            writer.add(markdown.blocks[next]);
        writer.cursor().endEditBlock();
        if (clock.elapsed() >= budgetMs) break;
        const qint64 took = clock.nsecsElapsed() - editStart;
        // With a budget of 8 ms, an edit under 1 ms doubles the next one, an edit over 2 ms halves
        // it, and anything between keeps the size.
        if (took < editNs / 2)
            edit *= 2;
        else if (took > editNs)
            edit = std::max<size_t>(1, edit / 2);
    }
    return next;
}

void renderMarkdown(QTextDocument &document, const MarkdownDocument &markdown) {
    startMarkdown(document);
    // The largest int in milliseconds is over 24 days, so in practice the loop ends at the last
    // block and the returned index can be ignored.
    appendMarkdown(document, markdown, 0, std::numeric_limits<int>::max());
}

} // namespace tolvane
