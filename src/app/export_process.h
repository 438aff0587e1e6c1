#pragma once

#include "export/export_command.h"

namespace tolvane {

// The process-wide set-up of a `tolvane export` run, before its application object exists:
// memory kept until exit, only Qt's critical messages on standard error, and the document
// of a DOCX export started at once (startDocxExportEarly). `argv` is `tolvane export ...`.
void prepareExportProcess(int argc, char **argv);

// Runs `command` (runExportCommand or runExportCommandWithoutPdf) on the words after
// "export" in the running application's event loop, prints its one line and returns its
// status.
using ExportCommand = QCoro::Task<CommandOutcome> (*)(QStringList args, QString documentsDir);
int runExportProcess(ExportCommand command);

} // namespace tolvane
