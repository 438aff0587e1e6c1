#include "core/export/export_result.h"

#include "core/base/error.h"
#include "core/export/safe_name.h"

#include <QDir>

namespace tolvane {

QString documentPath(const QString &documentsDir, const QString &name, const QString &extension) {
    if (documentsDir.isEmpty()) throw Error(QStringLiteral("No documents directory"));
    // A fresh account may have no documents folder yet: every export makes it.
    const QString folder = QDir::cleanPath(documentsDir);
    if (!QDir().mkpath(folder)) throw Error(QStringLiteral("Cannot create the documents folder %1").arg(folder));
    return folder + u'/' + safeFileName(name, extension);
}

} // namespace tolvane
