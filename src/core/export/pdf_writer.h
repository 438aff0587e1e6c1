#pragma once

#include "core/export/export_result.h"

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
inline constexpr double kPdfBlankGap = 10;     // an empty line
inline constexpr double kPdfBulletColumn = 10; // width of the bullet column
inline constexpr double kPdfBulletDrop = 5;    // the bullet's distance below the row's top

// Loads a TrueType font file (a resource or a file) and the fallback fonts once and returns
// the font of the file followed by the fallbacks' families (QFont::families), so that a
// character the file's font lacks is drawn in the first fallback that has it. Throws Error
// when the file or a fallback is missing or is no font.
QFont loadPdfFont(const QString &fontFile = QString::fromLatin1(kPdfFontFile));

// The PDF of `text` in `font`: one block per line (trimmed), flowing over as many pages as
// needed; an empty line is a 10-point gap, a line starting with "- " or "• " a bullet row,
// any other line its runs (parsePdfMarkdownLine) at 14 points. A block whose first strong
// character is right to left (Arabic, Hebrew) is laid out right to left and set flush
// right, a bullet row's bullet then standing in a column at the right margin; the words of
// the other direction inside it are ordered by the Unicode bidirectional algorithm. Throws
// Error on failure.
QByteArray renderPdf(const QString &text, const QFont &font);

// Writes renderPdf(text) as `fileName`.pdf into `documentsDir`, replacing an existing file.
// The font is loaded first and a failure to load it is thrown to the caller; any later
// failure comes back as an empty path with "PDF error: " + its text.
QCoro::Task<ExportResult> generatePdf(QString text, QString fileName, QString documentsDir,
                                      QString fontFile = QString::fromLatin1(kPdfFontFile));

} // namespace tolvane
