/*
 * Hashes the bytes before the terminating NUL and returns 64 lowercase hex digits.
 */
#include "clocked_server.h"

#include <QCryptographicHash>

namespace tolvane::server {

std::string sha(const char *password) {
    return QCryptographicHash::hash(password, QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace tolvane::server
