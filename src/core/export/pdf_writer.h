#pragma once

#include "export/export_result.h"

#include <QByteArray>
#include <QFont>
#include <QString>
#include <qcoro/qcorotask.h>

namespace tolvane {

// The font every PDF is written in, compiled into the application.
inline constexpr char kPdfFontFile[] = ":/fonts/Merriweather-Black.ttf";

// Page geometry, in points: A4 portrait with a 2 cm margin on every side.
inline constexpr double kPdfPageWidth = 595.28;
inline constexpr double kPdfPageHeight = 841.89;
inline constexpr double kPdfMargin = 56.69;
inline constexpr double kPdfFontSize = 14;
inline constexpr double kPdfBlankGap = 10;     // an empty line
inline constexpr double kPdfBulletColumn = 10; // width of the bullet column
inline constexpr double kPdfBulletDrop = 5;    // the bullet's distance below the row's top

// Loads a TrueType font file (a resource or a file) once and returns it; throws Error when
// the file is missing or is no font.
QFont loadPdfFont(const QString &fontFile = QString::fromLatin1(kPdfFontFile));

// The PDF of `text` in `font`: one block per line (trimmed), flowing over as many pages as
// needed; an empty line is a 10-point gap, a line starting with "- " or "• " a bullet row,
// any other line its runs (parsePdfMarkdownLine) at 14 points. Throws Error on failure.
QByteArray renderPdf(const QString &text, const QFont &font);

// Writes renderPdf(text) as `fileName`.pdf into `documentsDir`, replacing an existing file.
// The font is loaded first and a failure to load it is thrown to the caller; any later
// failure comes back as an empty path with "PDF error: " + its text.
QCoro::Task<ExportResult> generatePdf(QString text, QString fileName, QString documentsDir,
                                      QString fontFile = QString::fromLatin1(kPdfFontFile));

} // namespace tolvane
