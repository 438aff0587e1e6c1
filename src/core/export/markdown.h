#pragma once

#include "core/export/markdown_tree.h"

class QTextDocument;

namespace tolvane {

// Fills `document` with the tree as the window shows it, in the ABeeZee typeface at 16
// pixels, black: headings in bold at their sizes, paragraphs with their line breaks, bold,
// italic, struck-through and code runs, links (underlined, carrying their address), bullet
// and numbered lists at their depth, tables with a header row and their columns' alignment,
// code blocks in a monospace face on a grey ground, quotes indented, rules. A block whose
// first strong character is right to left is laid out right to left.
void renderMarkdown(QTextDocument &document, const MarkdownDocument &markdown);

// The same in steps, so that a long document never holds the window for long: empties
// `document` for a rendering of its own ...
void startMarkdown(QTextDocument &document);
// ... then appends the blocks of `markdown` from `from` on, for about `budgetMs` milliseconds
// (at least one block), their layout by the document's views included, and returns the index
// of the first block not yet appended. The steps together give what renderMarkdown gives.
size_t appendMarkdown(QTextDocument &document, const MarkdownDocument &markdown, size_t from, int budgetMs);

} // namespace tolvane
