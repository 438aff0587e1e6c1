#include "export/export_result.h"

#include "error.h"
#include "export/safe_name.h"

#include <QDir>

namespace tolvane {

QString documentPath(const QString &documentsDir, const QString &name, const QString &extension) {
    if (documentsDir.isEmpty()) throw Error(QStringLiteral("No documents directory"));
    return QDir::cleanPath(documentsDir) + u'/' + safeFileName(name, extension);
}

} // namespace tolvane
