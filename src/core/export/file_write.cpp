#include "export/file_write.h"

#include "error.h"

#include <QSaveFile>

namespace tolvane {

void writeFileAtomically(const QString &path, const QByteArray &bytes) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, out.errorString()));
    }
}

} // namespace tolvane
