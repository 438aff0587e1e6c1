/*
 * Hashes the text exactly as given; any trimming is left to the caller.
 */
#include "core/session/credentials.h"

#include <QCryptographicHash>

namespace tolvane {

QString hashPassword(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace tolvane
