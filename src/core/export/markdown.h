#pragma once

#include <QFont>
#include <QList>
#include <QString>

class QTextDocument;

namespace tolvane {

// One run of styled text.
struct TextRun {
    QString text;
    bool bold = false;
    bool operator==(const TextRun &) const = default;
};

// One run of PDF text: its characters and the font they are drawn with.
struct PdfTextRun {
    QString text;
    QFont font;
};

// The markup the model's texts carry, and nothing more: every "#" and every "```" is
// removed, and "**text**" on one line is a bold span (the first closing "**" on the same
// line ends it; an unpaired "**" stays as two asterisks; "****" is an empty bold span;
// single asterisks are never touched).

// Splits `text` into plain and bold runs, in order. Line feeds stay inside the runs: the
// whole text is one block, and a bold span never continues across a line break. Empty plain
// runs are left out; an empty bold span gives an empty bold run.
QList<TextRun> parseMarkdown(const QString &text);

// The runs of one PDF line: plain runs in `font`, bold runs in `font` with the bold weight.
QList<PdfTextRun> parsePdfMarkdownLine(const QString &line, const QFont &font);

// The bold-span walk without the removal of "#" and "```" (exposed for the two above).
QList<TextRun> splitBoldSpans(const QString &text);

// Fills `document` with `runs` as one block in the on-screen style: the ABeeZee typeface,
// 16 pixels, black; bold runs add only the weight 700. Line feeds become line breaks.
void renderMarkdown(QTextDocument &document, const QList<TextRun> &runs);

// Removes every "#" and then every "```".
QString stripMarkup(const QString &text);

} // namespace tolvane
