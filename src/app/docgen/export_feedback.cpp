/*
 * Passes the results and signals of exports on to the loading overlay as messages.
 */
#include "app/docgen/export_feedback.h"

#include "app/widgets/loading_overlay.h"
#include "core/docgen/doc_workflows.h"

namespace tolvane {

QString showExportResult(LoadingOverlay &overlay, const ExportResult &result) {
    if (result.ok()) {
        overlay.showSuccess(result.message);
    } else {
        overlay.showError(result.message);
    }
    return result.path;
}

// Call this before the export starts, or its early signals are lost. The overlay is the receiver
// of each connection, so none of them outlives it.
void showExports(ExportWorkflow *exports, LoadingOverlay &overlay) {
    QObject::connect(exports, &Workflow::progress, &overlay, &LoadingOverlay::showMessage);
    QObject::connect(exports, &ExportWorkflow::toast, &overlay, [&overlay](bool ok, const QString &text) {
        if (ok)
            overlay.showSuccess(text);
        else
            overlay.showError(text);
    });
    QObject::connect(exports, &Workflow::failed, &overlay, &LoadingOverlay::showError);
}

} // namespace tolvane
