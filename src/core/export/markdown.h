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

} // namespace tolvane
