#pragma once

#include "export/export_result.h"
#include "json/json.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace tolvane {

class LoadingOverlay;

// Shows an export's outcome as the writers' own toast (success: "Saved DOCX: report.docx",
// failure: "DOCX error: ...") and gives back the written path, empty on failure.
QString showExportResult(LoadingOverlay &overlay, const ExportResult &result);

enum class ExportFormat { Pdf, Docx };

// Writes `text` as one document `name` into `dir`, telling the user through the overlay:
// "Saving <name>", then the writer's toast and, on success, `savedPrefix` + the path; an
// exception shows `errorPrefix` + its text. Nothing is shown once the overlay is gone.
QCoro::Task<> exportDocument(QPointer<LoadingOverlay> overlay, QString dir, QString name, QString text,
                             ExportFormat format, QString savedPrefix, QString errorPrefix);

// Writes every document of `documents` as its own PDF, one after another, with the same
// messages ("saving <name>" per document).
QCoro::Task<> exportEachAsPdf(QPointer<LoadingOverlay> overlay, QString dir, Json documents);

} // namespace tolvane
