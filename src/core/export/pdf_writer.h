#pragma once

#include "core/export/export_result.h"
#include "core/export/markdown_tree.h"

#include <QByteArray>
#include <QFont>
#include <QString>
#include <qcoro/qcorotask.h>

namespace tolvane {

// The font every PDF is written in, compiled into the application.
inline constexpr char kPdfFontFile[] = ":/fonts/Merriweather-Black.ttf";

// The fonts a PDF falls back to, in this order, for the characters the main font has no
// glyph for: Noto Sans (Greek, and the Latin and Cyrillic letters Merriweather lacks), Noto
// Sans Arabic, Noto Sans Hebrew and Noto Sans Ethiopic, each in a regular and a bold face,
// compiled in from Debian's fonts-noto-core. Only the glyphs a document uses are embedded.
// Noto Sans Arabic rather than Noto Naskh Arabic: Naskh draws lam-alef as two contextual
// glyphs that no character maps to, so a reader copying the text loses the two letters;
// Noto Sans Arabic draws the ligature glyph of the presentation form (U+FEFB and its
// kin), which the PDF's character map gives back.
inline constexpr const char *kPdfFallbackFontFiles[] = {
    ":/fonts/NotoSans-Regular.ttf",         ":/fonts/NotoSans-Bold.ttf",          ":/fonts/NotoSansArabic-Regular.ttf",
    ":/fonts/NotoSansArabic-Bold.ttf",      ":/fonts/NotoSansHebrew-Regular.ttf", ":/fonts/NotoSansHebrew-Bold.ttf",
    ":/fonts/NotoSansEthiopic-Regular.ttf", ":/fonts/NotoSansEthiopic-Bold.ttf",
};

// Page geometry, in points: A4 portrait with a 2 cm margin on every side.
inline constexpr double kPdfPageWidth = 595.28;
inline constexpr double kPdfPageHeight = 841.89;
inline constexpr double kPdfMargin = 56.69;
inline constexpr double kPdfFontSize = 14;
inline constexpr double kPdfBlankGap = 10;     // after a paragraph, a list, a table ...
inline constexpr double kPdfBulletColumn = 18; // a list's indent: the column of its bullets or numbers
inline constexpr double kPdfCodeSize = 11;
inline constexpr double kPdfHeadingSizes[] = {22, 18, 16, 15, 14, 14};

// Loads a TrueType font file (a resource or a file) and the fallback fonts once and returns
// the font of the file followed by the fallbacks' families (QFont::families), so that a
// character the file's font lacks is drawn in the first fallback that has it. Throws Error
// when the file or a fallback is missing or is no font.
QFont loadPdfFont(const QString &fontFile = QString::fromLatin1(kPdfFontFile));

// The PDF of the Markdown `text` (parseMarkdown) in `font`, flowing over as many A4
// pages as needed, the page number at the foot of each: headings in bold at their sizes,
// paragraphs at 14 points with their line breaks, bold, italic, struck-through and code runs,
// links that open their address, bullets and numbers in a column before the items' text
// (nested lists one column further in), quotes indented behind a bar, code blocks line by line
// on a grey ground, tables with a border round every cell, breaking between rows across pages
// with the header row drawn again at the top of each. A block whose first strong character is
// right to left (Arabic, Hebrew) is laid out right to left and set flush right, a list's
// column then at the right; a right-to-left table's columns run from the right. Code is
// drawn in the fallback fonts (Noto Sans), the rest in `font`. Throws Error on failure.
QByteArray renderPdf(const QString &text, const QFont &font);

// Several documents in one PDF: a contents page listing their titles, then each document on a
// new page under its title as a first-level heading, its own headings one level lower.
QByteArray renderPdf(const QList<TitledText> &documents, const QFont &font);

// Writes renderPdf(text) as `fileName`.pdf into `documentsDir`, replacing an existing file.
// The font is loaded first and a failure to load it is thrown to the caller; any later
// failure comes back as an empty path with "PDF error: " + its text.
QCoro::Task<ExportResult> generatePdf(QString text, QString fileName, QString documentsDir,
                                      QString fontFile = QString::fromLatin1(kPdfFontFile));

// The same for several documents in one file.
QCoro::Task<ExportResult> generatePdf(QList<TitledText> documents, QString fileName, QString documentsDir,
                                      QString fontFile = QString::fromLatin1(kPdfFontFile));

} // namespace tolvane
