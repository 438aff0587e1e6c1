#pragma once

#include <QString>

namespace tolvane {

// The outcome of a document export: the written file's full path (empty on failure) and the
// toast text for the user ("Saved DOCX: report.docx", "PDF error: ...").
struct ExportResult {
    QString path;
    QString message;
    bool ok() const { return !path.isEmpty(); }
};

// The path of the file `name` + `extension` inside `documentsDir`, with the name made safe
// (see safeFileName). The folder is created when it does not exist yet. Throws Error when
// there is no documents directory or it cannot be created.
QString documentPath(const QString &documentsDir, const QString &name, const QString &extension);

} // namespace tolvane
