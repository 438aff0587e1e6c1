#pragma once

#include <QList>
#include <QString>
#include <vector>

namespace tolvane {

// A document's text as one tree of blocks, parsed once by cmark-gfm (CommonMark with GitHub
// tables and strikethrough) and drawn by every view: the window, the Word writer and the PDF
// writer. Nothing else reads Markdown.
//
// The text comes from a model, so the tree never carries markup of its own: raw HTML is kept
// as the characters it was written with, an image as its description, and a link only when
// its address is http, https or mailto (any other address leaves the link's text as plain
// text). A line break inside a paragraph stays a line break, so that a text written one line
// per paragraph reads as it was written.

// One run of inline text with its marks. A line break is a run of its own.
struct MarkdownRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool code = false;
    bool strike = false;
    bool lineBreak = false;
    QString link; // the address of the link the run is part of; empty when none
    bool operator==(const MarkdownRun &) const = default;
};
using MarkdownRuns = std::vector<MarkdownRun>;
inline MarkdownRun plainRun(QString text) {
    MarkdownRun run;
    run.text = std::move(text);
    return run;
}
inline MarkdownRun lineBreakRun() {
    MarkdownRun run;
    run.lineBreak = true;
    return run;
}

enum class MarkdownAlign { None, Left, Center, Right };

struct MarkdownBlock {
    enum class Kind {
        Paragraph, // runs
        Heading,   // runs, level 1-6
        List,      // children are Items; ordered with start, or bullets
        Item,      // children are the item's blocks
        Quote,     // children
        CodeBlock, // code (its lines, without the last line feed), info (the fence's word)
        Table,     // rows (the first is the header row), alignments (one per column)
        Rule,      // a thematic break
    };
    Kind kind = Kind::Paragraph;
    int level = 0;
    bool ordered = false;
    int start = 1;
    MarkdownRuns runs;
    std::vector<MarkdownBlock> children;
    QString code;
    QString info;
    std::vector<std::vector<MarkdownRuns>> rows;
    std::vector<MarkdownAlign> alignments;
};

struct MarkdownDocument {
    std::vector<MarkdownBlock> blocks;
};

// One document of a file made of several: its title and its Markdown text.
struct TitledText {
    QString title;
    QString text;
};

// Parses `text`. Never fails: any text is some document.
MarkdownDocument parseMarkdown(const QString &text);

// The characters of `runs`, a line break as "\n".
QString runsText(const MarkdownRuns &runs);

// Whether a block of these runs reads right to left: its first strong character is right to
// left (Arabic, Hebrew).
bool runsAreRightToLeft(const MarkdownRuns &runs);

// Whether the first paragraph, heading or table cell found in `block` reads right to left.
bool blockIsRightToLeft(const MarkdownBlock &block);

// The label of item `index` (from 0) of `list` at nesting `depth` (from 0): "1.", "2." ... from
// the list's start for an ordered list, a bullet that changes with the depth otherwise.
QString listLabel(const MarkdownBlock &list, int index, int depth);

} // namespace tolvane
