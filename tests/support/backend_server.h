#pragma once

#include "settings/settings.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tolvane::test {

// A real tolvane-server on a free loopback port over a fresh data folder, with the token
// that its `init` printed. Starting it throws std::runtime_error (with the server's own
// words) when it does not come up; it is stopped when the object goes.
//
//     test::BackendServer backend;
//     AppContext context(backend.settings(testSettings));
class BackendServer {
public:
    explicit BackendServer(QStringList extraServeArgs = {});
    ~BackendServer();
    BackendServer(const BackendServer &) = delete;
    BackendServer &operator=(const BackendServer &) = delete;

    QString baseUrl() const { return m_baseUrl; } // http://127.0.0.1:PORT (https with --cert)
    QString databaseUrl() const { return m_baseUrl + QStringLiteral("/database.php"); }
    QString mailUrl() const { return m_baseUrl + QStringLiteral("/mail.php"); }
    int port() const { return m_port; }
    QString token() const { return m_token; }
    QString sender() const { return QStringLiteral("no-reply@tolvane.test"); }
    QString dataDir() const { return m_dir.path(); }
    QString outboxDir() const { return m_dir.filePath(QStringLiteral("outbox")); }
    // What the server wrote on its error output so far.
    QString errorOutput();

    // `base` with the backend's addresses, the sender and the token filled in.
    Settings settings(Settings base = {}) const;

    // Runs the server binary with `args` (e.g. {"set-role", dataDir(), email, "admin"});
    // returns its exit code and puts what it printed into `output`.
    static int run(const QStringList &args, QString *output = nullptr);
    static QString binary();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_baseUrl;
    QString m_token;
    QString m_stderr;
    int m_port = 0;
};

} // namespace tolvane::test
