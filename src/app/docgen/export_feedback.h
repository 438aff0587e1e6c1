#pragma once

#include "core/export/export_result.h"

#include <QString>

namespace tolvane {

class ExportWorkflow;
class LoadingOverlay;

// Shows an export's outcome as the writers' own toast (success: "Saved DOCX: report.docx",
// failure: "DOCX error: ...") and gives back the written path, empty on failure.
QString showExportResult(LoadingOverlay &overlay, const ExportResult &result);

// Tells the user what `exports` does through the overlay: its steps ("Saving <name>") as the
// spinner's text, every written file's toast, and its failure.
void showExports(ExportWorkflow *exports, LoadingOverlay &overlay);

} // namespace tolvane
