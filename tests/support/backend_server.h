#pragma once

#include "core/json/json.h"
#include "core/settings/settings.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tolvane {
class Db;
}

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
    // `prepare` runs on the data folder after `init`, before the server starts (to lay out
    // a store as an earlier server left it, say).
    BackendServer(QStringList extraServeArgs, const std::function<void(const QString &dataDir)> &prepare);
    ~BackendServer();
    BackendServer(const BackendServer &) = delete;
    BackendServer &operator=(const BackendServer &) = delete;

    QString baseUrl() const { return m_baseUrl; } // http://127.0.0.1:PORT (https with --cert)
    QString databaseUrl() const { return m_baseUrl + QStringLiteral("/database.php"); }
    QString mailUrl() const { return m_baseUrl + QStringLiteral("/mail.php"); }
    QString authUrl() const { return m_baseUrl + QStringLiteral("/auth"); }
    int port() const { return m_port; }
    QString token() const { return m_token; }
    QString sender() const { return QStringLiteral("no-reply@tolvane.test"); }
    QString dataDir() const { return m_dir.path(); }
    QString outboxDir() const { return m_dir.filePath(QStringLiteral("outbox")); }
    // What the server wrote on its error output so far.
    QString errorOutput();

    // `base` with the backend's addresses and the sender filled in. The app holds no token:
    // a context acts as whoever's session it is given (see TestContext::useSession).
    Settings settings(Settings base = {}) const;

    // Runs the server binary with `args` (e.g. {"set-role", dataDir(), email, "admin"});
    // returns its exit code and puts what it printed into `output`.
    static int run(const QStringList &args, QString *output = nullptr);
    static QString binary();
    // Adds `records` (a JSON array) to `table` of the data folder as an operator would, with
    // `import`; a refusal ends the test program with the server's words.
    void seed(const QString &table, const Json &records) const;

    // Accounts (POST /auth/...). Passwords are given in clear and sent as the app sends them,
    // the SHA-256 text (see sha()).
    static QString sha(const QString &password);
    // Signs a user up and returns the session token; throws std::runtime_error with the
    // server's answer when refused. The server draws a sign-up's id: with `id`, the account is
    // added through the API token under that id instead, then logs in.
    QString signUp(const QString &email, const QString &password, const QString &id = {});
    // The session token of a login, or an empty string when refused.
    QString login(const QString &email, const QString &password);
    // `set-role DIR EMAIL admin`; true when it worked. Sessions of the user see the new role
    // from their next request.
    bool makeAdmin(const QString &email);
    // The six-digit code mailed to `email` (read from the outbox, whose mails to that address
    // are then removed, so that the next call sees only later ones), or an empty string.
    QString takeMailedCode(const QString &email);

    // The session of an administrator (admin@tolvane.test, made on first use), for tests that
    // seed or read the backend as the administrators' screens do.
    QString adminSession();
    // A remote data client of this backend acting with `session`.
    std::unique_ptr<Db> client(const QString &session) const;
    // Ends the server with SIGKILL, as a crash or a power cut would.
    void killHard();
    // Starts the server again on the same data folder and port.
    void restart();

private:
    void start(int port);
    QStringList m_extraArgs;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_baseUrl;
    QString m_token;
    QString m_adminSession;
    QString m_stderr;
    int m_port = 0;
};

} // namespace tolvane::test
