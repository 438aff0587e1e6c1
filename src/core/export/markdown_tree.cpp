/*
 * Turns Markdown text into a tree of plain Qt values and answers questions about text direction
 * and list labels for the code that draws it. The cmark nodes are walked at two levels: block
 * nodes become MarkdownBlocks recursively, and the inline nodes under a paragraph, heading or
 * table cell are flattened into runs, with the marks passed down the recursion by value. All
 * strings are copied out of the cmark tree, so the result stays valid once that tree is freed. The
 * cmark extensions have to be registered before they can be looked up, and attached before the
 * text is fed.
 */
#include "core/export/markdown_tree.h"

#include <QUrl>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstring>
#include <memory>

namespace tolvane {

namespace {

QString literal(cmark_node *node) {
    const char *text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

// Node types of extensions get their numbers at run time, so they can't be case labels and are
// recognised by name.
bool isType(cmark_node *node, const char *name) {
    const char *type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, name) == 0;
}

// A link's address when it may become a hyperlink: web and mail addresses only.
QString safeAddress(cmark_node *node) {
    const char *url = cmark_node_get_url(node);
    if (!url || !*url) return QString();
    const QUrl parsed(QString::fromUtf8(url), QUrl::StrictMode);
    if (!parsed.isValid()) return QString();
    const QString scheme = parsed.scheme().toLower();
    // A relative address has an empty scheme and so is refused here too.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
        return QString();
    return parsed.toString(QUrl::FullyEncoded);
}

// Appends `run`, joining it to the previous run when both carry the same marks.
void append(MarkdownRuns &runs, MarkdownRun run) {
    // A line break run has no text, so the emptiness test alone would drop it.
    if (run.text.isEmpty() && !run.lineBreak) return;
    // A break on either side prevents joining: "a", break, "b" stays three runs, while two
    // neighbouring bold runs "a" and "b" become one bold "ab".
    if (!runs.empty() && !run.lineBreak && !runs.back().lineBreak) {
        MarkdownRun &last = runs.back();
        if (last.bold == run.bold && last.italic == run.italic && last.code == run.code && last.strike == run.strike &&
            last.link == run.link) {
            last.text += run.text;
            return;
        }
    }
    runs.push_back(std::move(run));
}

// The inline content of `parent` with the marks of `marks`.
void collectRuns(cmark_node *parent, const MarkdownRun &marks, MarkdownRuns &runs) {
    for (cmark_node *node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
        // A fresh copy for each node keeps a mark from leaking to the next sibling. In "**a *b*
        // c**" only b gets italic, while all three are bold.
        MarkdownRun run = marks;
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE: // shown as written, never interpreted
            run.text = literal(node);
            append(runs, run);
            break;
        case CMARK_NODE_CODE:
            run.text = literal(node);
            run.code = true;
            append(runs, run);
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            run.lineBreak = true;
            append(runs, run);
            break;
        case CMARK_NODE_EMPH:
            run.italic = true;
            collectRuns(node, run, runs);
            break;
        case CMARK_NODE_STRONG:
            run.bold = true;
            collectRuns(node, run, runs);
            break;
        case CMARK_NODE_LINK:
            // The outermost accepted address wins. When it was refused, link stays empty and a
            // link nested deeper may still set its own.
            if (marks.link.isEmpty()) run.link = safeAddress(node);
            collectRuns(node, run, runs);
            break;
        case CMARK_NODE_IMAGE: // its description, as text
            collectRuns(node, run, runs);
            break;
        default:
            if (isType(node, "strikethrough")) run.strike = true;
            collectRuns(node, run, runs);
        }
    }
}

MarkdownRuns runsOf(cmark_node *node) {
    MarkdownRuns runs;
    collectRuns(node, MarkdownRun(), runs);
    return runs;
}

// Text kept as written, line by line, as one paragraph (raw HTML blocks).
MarkdownRuns linesAsRuns(QString text) {
    // Trailing line feeds would otherwise become line breaks at the end of the paragraph.
    while (text.endsWith(u'\n'))
        text.chop(1);
    MarkdownRuns runs;
    bool first = true;
    // An empty line adds no text run but still its break: "a\n\nb" gives a, break, break, b.
    for (const QString &line : text.split(u'\n')) {
        if (!first) append(runs, lineBreakRun());
        first = false;
        append(runs, plainRun(line));
    }
    return runs;
}

void collectBlocks(cmark_node *parent, std::vector<MarkdownBlock> &blocks);

MarkdownBlock tableOf(cmark_node *node) {
    MarkdownBlock table;
    table.kind = MarkdownBlock::Kind::Table;
    const uint16_t columns = cmark_gfm_extensions_get_table_columns(node);
    const uint8_t *alignments = cmark_gfm_extensions_get_table_alignments(node);
    for (uint16_t i = 0; i < columns; ++i) {
        const uint8_t a = alignments ? alignments[i] : 0;
        table.alignments.push_back(a == 'l'   ? MarkdownAlign::Left
                                   : a == 'c' ? MarkdownAlign::Center
                                   : a == 'r' ? MarkdownAlign::Right
                                              : MarkdownAlign::None);
    }
    // The header row comes first, so it lands in rows[0]. Drawing code indexes cells by column
    // without checking, which relies on each row being resized to the column count; added cells
    // are empty runs.
    for (cmark_node *row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
        std::vector<MarkdownRuns> cells;
        for (cmark_node *cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell))
            cells.push_back(runsOf(cell));
        // Every row has the header's number of cells.
        cells.resize(columns);
        table.rows.push_back(std::move(cells));
    }
    return table;
}

void collectBlocks(cmark_node *parent, std::vector<MarkdownBlock> &blocks) {
    for (cmark_node *node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
        // The kind starts as Paragraph, which is why the paragraph and raw HTML cases set only the
        // runs.
        MarkdownBlock block;
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
            block.runs = runsOf(node);
            break;
        case CMARK_NODE_HEADING:
            block.kind = MarkdownBlock::Kind::Heading;
            block.level = cmark_node_get_heading_level(node);
            block.runs = runsOf(node);
            break;
        case CMARK_NODE_LIST:
            block.kind = MarkdownBlock::Kind::List;
            block.ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            block.start = block.ordered ? cmark_node_get_list_start(node) : 1;
            collectBlocks(node, block.children);
            break;
        case CMARK_NODE_ITEM:
            block.kind = MarkdownBlock::Kind::Item;
            collectBlocks(node, block.children);
            break;
        case CMARK_NODE_BLOCK_QUOTE:
            block.kind = MarkdownBlock::Kind::Quote;
            collectBlocks(node, block.children);
            break;
        case CMARK_NODE_CODE_BLOCK: {
            block.kind = MarkdownBlock::Kind::CodeBlock;
            block.code = literal(node);
            // Only one line feed goes, so blank lines at the end of the code survive: "a\n\n"
            // becomes "a\n".
            if (block.code.endsWith(u'\n')) block.code.chop(1);
            const char *info = cmark_node_get_fence_info(node);
            // The first word only: "cpp numbers" gives "cpp".
            block.info = info ? QString::fromUtf8(info).section(u' ', 0, 0) : QString();
            break;
        }
        case CMARK_NODE_HTML_BLOCK:
            block.runs = linesAsRuns(literal(node));
            break;
        case CMARK_NODE_THEMATIC_BREAK:
            block.kind = MarkdownBlock::Kind::Rule;
            break;
        default:
            if (isType(node, "table")) {
                block = tableOf(node);
                // This leaves the switch and reaches the push_back below, whereas the continue
                // further down skips it, so an unknown block's children join the parent's list
                // with no wrapper.
                break;
            }
            // Blocks of extensions not enabled here: their content, if any.
            collectBlocks(node, blocks);
            continue;
        }
        blocks.push_back(std::move(block));
    }
}

struct ParserFree {
    void operator()(cmark_parser *p) const { cmark_parser_free(p); }
};
struct NodeFree {
    void operator()(cmark_node *n) const { cmark_node_free(n); }
};

} // namespace

MarkdownDocument parseMarkdown(const QString &text) {
    // A static initialiser runs once, even when several threads parse at the same time.
    static const bool registered = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return true;
    }();
    (void)registered;
    std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8));
    // These names also have to match the ones given to isType. An extension that isn't found is
    // skipped, and its syntax then stays ordinary text.
    for (const char *name : {"table", "strikethrough"})
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    // The parser needs the length in bytes, not in QChars: "é" is one QChar but two bytes.
    const QByteArray utf8 = text.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    std::unique_ptr<cmark_node, NodeFree> root(cmark_parser_finish(parser.get()));
    MarkdownDocument document;
    if (root) collectBlocks(root.get(), document.blocks);
    return document;
}

QString runsText(const MarkdownRuns &runs) {
    QString text;
    for (const MarkdownRun &run : runs)
        text += run.lineBreak ? QStringLiteral("\n") : run.text;
    return text;
}

// Digits, spaces and punctuation don't decide: "12 שלום" is right to left, and text with no strong
// character counts as left to right.
bool runsAreRightToLeft(const MarkdownRuns &runs) {
    for (const MarkdownRun &run : runs) {
        for (QChar c : run.text) {
            switch (c.direction()) {
            case QChar::DirL:
                return false;
            case QChar::DirR:
            case QChar::DirAL:
                return true;
            default:
                break;
            }
        }
    }
    return false;
}

bool blockIsRightToLeft(const MarkdownBlock &block) {
    switch (block.kind) {
    case MarkdownBlock::Kind::Paragraph:
    case MarkdownBlock::Kind::Heading:
        return runsAreRightToLeft(block.runs);
    // The first cell that isn't blank decides alone, even if it holds only digits, so an empty
    // corner cell doesn't hide the direction of the next header.
    case MarkdownBlock::Kind::Table:
        for (const auto &row : block.rows)
            for (const MarkdownRuns &cell : row)
                if (!runsText(cell).trimmed().isEmpty()) return runsAreRightToLeft(cell);
        return false;
    case MarkdownBlock::Kind::CodeBlock:
        return false;
    // Lists, items and quotes take the direction of their first child that isn't a list, and later
    // children aren't consulted. A rule has no children and gives false.
    default:
        for (const MarkdownBlock &child : block.children)
            if (child.kind != MarkdownBlock::Kind::List) return blockIsRightToLeft(child);
        return false;
    }
}

// A list starting at 3 labels index 2 "5.". Bullets repeat every three levels, so depth 4 uses the
// second one; depth must not be negative.
QString listLabel(const MarkdownBlock &list, int index, int depth) {
    if (list.ordered) return QString::number(list.start + index) + u'.';
    static const QString bullets[] = {QStringLiteral("\u2022"), QStringLiteral("\u25E6"), QStringLiteral("\u25AA")};
    return bullets[depth % 3];
}

} // namespace tolvane
