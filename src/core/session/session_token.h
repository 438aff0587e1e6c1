#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tolvane {

class SecretStore;

// The backend session of whoever is logged in on this computer: the token the backend gave at
// log-in or sign-up, kept only in the secret store (the system's password storage) and sent as
// the bearer credential of every backend request. Read from the store once, then held.
class SessionToken {
public:
    explicit SessionToken(SecretStore &secrets) : m_secrets(secrets) {}

    // The token; empty when nobody holds a session.
    QCoro::Task<QString> read();
    QCoro::Task<> set(QString token);
    QCoro::Task<> clear();

    // The secret store's name for it.
    static QString secretName() { return QStringLiteral("backend/session"); }

private:
    SecretStore &m_secrets;
    std::optional<QString> m_token;
};

} // namespace tolvane
