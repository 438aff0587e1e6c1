#pragma once

#include "export/export_result.h"

namespace tolvane {

class LoadingOverlay;

// Shows an export's outcome as the writers' own toast (success: "Saved DOCX: report.docx",
// failure: "DOCX error: ...") and gives back the written path, empty on failure.
QString showExportResult(LoadingOverlay &overlay, const ExportResult &result);

} // namespace tolvane
