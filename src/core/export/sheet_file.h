#pragma once

#include "core/export/sheet.h"

#include <QString>

namespace tolvane {

// Writes `source` as `format` (see writeCsv and writeXlsx; `sheetName` names a workbook's
// sheet) to `path`. The rows go into a new hidden file beside `path` first, which takes the
// name only once it is complete, replacing a file (or a symbolic link, never followed) of
// that name. A cancelled or failed export removes its file, so no half-written file is
// left behind and an earlier file of that name stays as it was. Throws ExportCancelled or
// Error.
void writeSheetFile(const SheetSource &source, SheetFormat format, const QString &path, SheetProgress &progress,
                    const QString &sheetName);

} // namespace tolvane
