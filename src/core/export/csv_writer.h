#pragma once

#include "core/export/sheet.h"

#include <QByteArray>
#include <QString>

namespace tolvane {

// One CSV field: a text a spreadsheet program would take for a formula (looksLikeFormula)
// gets a leading "'", so that it is shown, never run; a field holding a comma, a quote or a
// line break is quoted, its quotes doubled.
QString csvField(const QString &text);

// Writes `source` to the file at `path` (created or truncated) as CSV: UTF-8 with a byte-order
// mark, so that spreadsheet programs read every script, a header line of the column titles,
// then one line per row, lines ending in CRLF. Counts the rows in `progress` and stops with
// ExportCancelled once it is cancelled; throws Error when the file cannot be written. What
// was written stays: the caller removes it (see writeSheetFile).
void writeCsv(const SheetSource &source, const QString &path, SheetProgress &progress);

} // namespace tolvane
