#pragma once

#include "core/export/sheet.h"

#include <QString>

namespace tolvane {

// The most characters a workbook cell holds; a longer text is cut there.
inline constexpr qsizetype kXlsxMaxCellChars = 32767;
// The most rows a worksheet holds, the header row included.
inline constexpr qint64 kXlsxMaxRows = 1048576;

// Writes `source` to the file at `path` as a workbook of one sheet named `sheetName` (at most
// 31 characters, none of []:*?/\): the column titles in a bold header row that stays in view
// while scrolling, each column as wide as its longest text (within limits), every text a text
// cell (so that no text is ever taken for a formula), plain numbers as numbers in Auto
// columns and time stamps as date-times in DateTime columns. Rows are written as they come
// (libxlsxwriter's constant-memory mode), so a large sheet never sits in memory. Counts the
// rows in `progress` and stops with ExportCancelled once it is cancelled; throws Error when
// the file cannot be written or there are more rows than a worksheet holds. What was
// written stays: the caller removes it (see writeSheetFile).
void writeXlsx(const SheetSource &source, const QString &path, SheetProgress &progress, const QString &sheetName);

} // namespace tolvane
