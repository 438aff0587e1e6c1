#include "core/export/file_write.h"

#include "core/base/error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tolvane {

void writeFileAtomically(const QString &path, const QByteArray &bytes) {
    // A symbolic link under the name is replaced by the new file, never written through:
    // QSaveFile would replace the link's target, which can be any file outside the folder.
    // The link itself goes; what it pointed to stays as it was.
    if (QFileInfo(path).isSymbolicLink() && !QFile::remove(path)) {
        throw Error(QStringLiteral("Cannot write %1: the symbolic link there cannot be replaced").arg(path));
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, out.errorString()));
    }
}

} // namespace tolvane
