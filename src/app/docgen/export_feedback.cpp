#include "docgen/export_feedback.h"

#include "docgen/doc_generation.h"
#include "error.h"
#include "export/docx_writer.h"
#include "export/pdf_writer.h"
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

QCoro::Task<> exportDocument(QPointer<LoadingOverlay> overlay, QString dir, QString name, QString text,
                             ExportFormat format, QString savedPrefix, QString errorPrefix) {
    try {
        overlay->showMessage(QStringLiteral("Saving ") + name);
        auto write = format == ExportFormat::Pdf ? generatePdf(text, name, dir) : generateDoc(text, name, dir);
        const ExportResult result = co_await std::move(write);
        if (!overlay) co_return;
        const QString path = showExportResult(*overlay, result);
        if (!path.isEmpty()) overlay->showSuccess(savedPrefix + path);
    } catch (const std::exception &e) {
        if (overlay) overlay->showError(errorPrefix + errorText(e));
    }
}

QCoro::Task<> exportEachAsPdf(QPointer<LoadingOverlay> overlay, QString dir, Json documents) {
    try {
        for (const Json &doc : documents) {
            const QString name = documentFileName(doc);
            const Json &content = member(doc, "content");
            if (overlay) overlay->showMessage(QStringLiteral("saving ") + name);
            auto write = generatePdf(content.is_null() ? QString() : jsonToText(content), name, dir);
            const ExportResult result = co_await std::move(write);
            if (!overlay) co_return;
            const QString path = showExportResult(*overlay, result);
            if (!path.isEmpty()) overlay->showSuccess(path);
        }
        if (documents.empty() && overlay) overlay->dismiss();
    } catch (const std::exception &e) {
        if (overlay) overlay->showError(errorText(e));
    }
}

} // namespace tolvane
