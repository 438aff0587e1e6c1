#include "docgen/export_feedback.h"

#include "frame/loading_overlay.h"

namespace tolvane {

QString showExportResult(LoadingOverlay &overlay, const ExportResult &result) {
    if (result.ok()) {
        overlay.showSuccess(result.message);
    } else {
        overlay.showError(result.message);
    }
    return result.path;
}

} // namespace tolvane
