/*
 * Runs the real server binary as a child process for tests and reaches it in three ways: commands
 * on its data folder, HTTP requests, and mail files in its outbox. Construction has a fixed order:
 * `init` runs on the fresh folder and its output becomes the token, the caller's hook may then
 * change the folder, and `serve` starts last. The address read from the server's output becomes
 * the base URL that the account calls use, and restart() asks for the same port again.
 */
#include "backend_server.h"

#include "core/net/db.h"
#include "test_util.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace tolvane::test {

QString BackendServer::binary() {
    return QStringLiteral(TOLVANE_SERVER_PATH);
}

// Both channels are merged, so `output` carries errors as well as normal text. The exit code is
// returned only after a normal exit. A crash gives -1, and so does a command that cannot start or
// runs past 60 seconds, which is killed first.
int BackendServer::run(const QStringList &args, QString *output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(binary(), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        if (output) *output = QStringLiteral("did not finish");
        return -1;
    }
    if (output) *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// `import` takes a path, so the records go through a file. `dir` removes it on return, when run()
// has already waited for the command to end.
void BackendServer::seed(const QString &table, const Json &records) const {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("records.json"));
    writeFile(file, QByteArray::fromStdString(records.dump()));
    QString out;
    if (run({QStringLiteral("import"), dataDir(), table, file}, &out) != 0)
        qFatal("import into %s failed: %s", qPrintable(table), qPrintable(out));
}

BackendServer::BackendServer(QStringList extraServeArgs) : BackendServer(std::move(extraServeArgs), {}) {}

// An empty `prepare` is allowed, which is how the shorter constructor calls this one. A throw from
// here skips the destructor, so start() has to end its process before it throws.
BackendServer::BackendServer(QStringList extraServeArgs, const std::function<void(const QString &)> &prepare) {
    if (!m_dir.isValid()) throw std::runtime_error("no temporary folder for the backend");
    QString out;
    if (run({QStringLiteral("init"), m_dir.path()}, &out) != 0)
        throw std::runtime_error("tolvane-server init failed: " + out.toStdString());
    m_token = out.trimmed();
    if (prepare) prepare(m_dir.path());

    m_extraArgs = std::move(extraServeArgs);
    start(0);
}

void BackendServer::start(int port) {
    // The child would inherit these variables from whoever runs the tests. With them removed, the
    // developer's shell cannot change how the server under test behaves.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TOLVANE_API_TOKEN"));
    env.remove(QStringLiteral("TOLVANE_SENDER"));
    env.remove(QStringLiteral("TOLVANE_SMTP_URL"));
    m_process.setProcessEnvironment(env);
#ifdef Q_OS_LINUX
    // A test that crashes must not leave its server running: it goes with its parent.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    // With port 0 the system picks a free port; restart() passes the earlier number instead.
    m_process.start(binary(),
                    QStringList{QStringLiteral("serve"), QStringLiteral("--data"), m_dir.path(),
                                QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                QString::number(port), QStringLiteral("--sender"), sender()} +
                        m_extraArgs);
    static const QRegularExpression ready(QStringLiteral("listening on (https?://[^\\s]+):(\\d+)"));
    QByteArray seen;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // A server that exits early ends the wait at once instead of using up the 60 seconds.
        if (m_process.state() == QProcess::NotRunning) break;
        m_process.waitForReadyRead(200);
        seen += m_process.readAllStandardOutput();
        const auto m = ready.match(QString::fromUtf8(seen));
        if (m.hasMatch()) {
            m_port = m.captured(2).toInt();
            m_baseUrl = m.captured(1) + u':' + m.captured(2);
            return;
        }
    }
    const QString err = errorOutput();
    m_process.kill();
    m_process.waitForFinished();
    throw std::runtime_error("tolvane-server did not start: " + err.toStdString());
}

void BackendServer::killHard() {
    m_process.kill(); // SIGKILL: no shutdown of any kind
    m_process.waitForFinished();
}

// The stopped run's error output is gathered before the next run begins, so errorOutput() covers
// both. Passing m_port keeps URLs handed out earlier pointing at the new process.
void BackendServer::restart() {
    if (m_process.state() != QProcess::NotRunning) killHard();
    m_stderr += QString::fromUtf8(m_process.readAllStandardError());
    start(m_port);
}

BackendServer::~BackendServer() {
    if (m_process.state() != QProcess::NotRunning) {
        // The server gets ten seconds to stop by itself before it is killed. The wait matters
        // because m_dir is removed after this body, and nothing should still be writing there.
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

// Reading drains the process's buffer, so the text is added to m_stderr and a later call returns
// the earlier words too.
QString BackendServer::errorOutput() {
    m_stderr += QString::fromUtf8(m_process.readAllStandardError());
    return m_stderr;
}

Settings BackendServer::settings(Settings base) const {
    base.databaseUrl = databaseUrl();
    base.authUrl = authUrl();
    base.senderAddress = sender();
    return base;
}

// Gives 64 lower-case hex digits. signUp() and login() both go through here, so that the same
// password yields the same text.
QString BackendServer::sha(const QString &password) {
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace {
// POST of a JSON body to the backend; the status and the parsed answer (null when none).
std::pair<int, nlohmann::ordered_json> postJson(const QString &baseUrl, const std::string &path,
                                                const nlohmann::ordered_json &body) {
    httplib::Client client(baseUrl.toStdString());
    client.enable_server_certificate_verification(false);
    client.set_read_timeout(60, 0);
    const auto r = client.Post(path, body.dump(), "application/json");
    // -1 stands for no HTTP reply at all. A body that is not JSON does not throw: parse() gives a
    // discarded value, for which is_object() is false, so callers test that before they look for
    // keys.
    if (!r) return {-1, nullptr};
    return {r->status, nlohmann::ordered_json::parse(r->body, nullptr, false)};
}
} // namespace

QString BackendServer::signUp(const QString &email, const QString &password, const QString &id) {
    nlohmann::ordered_json user = nlohmann::ordered_json::object();
    if (!id.isEmpty()) user["id"] = id.toStdString();
    user["name"] = email.section(u'@', 0, 0).toStdString();
    user["email"] = email.toStdString();
    user["mobile"] = "";
    user["role"] = "user";
    user["status"] = "active";
    user["date"] = "2026-12-16T10:00:00.000";
    user["username"] = email.section(u'@', 0, 0).toStdString();
    user["password"] = sha(password).toStdString();
    user["devices"] = nlohmann::ordered_json::array();
    user["api_key"] = "";
    if (!id.isEmpty()) {
        // The server draws the id of a sign-up; an account with an id of the test's choosing is
        // added as the administrator's scripts add one (the API token may name it), then logs in.
        httplib::Client client(m_baseUrl.toStdString());
        client.enable_server_certificate_verification(false);
        const auto r =
            client.Post("/database.php?path=users/post/", {{"Authorization", "Bearer " + token().toStdString()}},
                        user.dump(), "application/json");
        if (!r || r->status != 201) throw std::runtime_error("adding user " + id.toStdString() + " was refused");
        const QString session = login(email, password);
        if (session.isEmpty()) throw std::runtime_error("login of " + email.toStdString() + " was refused");
        return session;
    }
    const auto [status, answer] = postJson(m_baseUrl, "/auth/signup", user);
    if (status != 201 || !answer.is_object() || !answer.contains("session"))
        throw std::runtime_error("sign-up refused: " + std::to_string(status) + " " + answer.dump());
    return QString::fromStdString(answer["session"].get<std::string>());
}

// No reply at all also gives an empty string, so a caller cannot tell a wrong password from a dead
// server.
QString BackendServer::login(const QString &email, const QString &password) {
    const auto [status, answer] =
        postJson(m_baseUrl, "/auth/login", {{"email", email.toStdString()}, {"password", sha(password).toStdString()}});
    if (status != 200 || !answer.is_object() || !answer.contains("session")) return {};
    return QString::fromStdString(answer["session"].get<std::string>());
}

// Works on the data folder rather than over HTTP, so it needs no administrator session;
// adminSession() depends on that.
bool BackendServer::makeAdmin(const QString &email) {
    return run({QStringLiteral("set-role"), dataDir(), email, QStringLiteral("admin")}) == 0;
}

QString BackendServer::takeMailedCode(const QString &email) {
    static const QRegularExpression code(QStringLiteral("you code is (\\d{6}) please"));
    QString found;
    // The server mails a code after it has answered the request: give it a moment.
    const QDeadlineTimer deadline(5000);
    // The first scan happens whatever the deadline says. If one scan finds several codes, the file
    // listed last wins.
    do {
        for (const QFileInfo &f : QDir(outboxDir()).entryInfoList({QStringLiteral("*.eml")}, QDir::Files)) {
            QFile file(f.filePath());
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(file.readAll());
            // The line breaks on both sides ask for the whole header line, so a longer address
            // that merely begins with `email` does not match.
            if (!text.contains(QStringLiteral("\r\nTo: ") + email + QStringLiteral("\r\n"), Qt::CaseInsensitive))
                continue;
            const auto m = code.match(text);
            if (m.hasMatch()) found = m.captured(1);
            // Mail to this address goes even when it holds no code; mail to others stays for their
            // own calls.
            file.remove();
        }
        if (found.isEmpty()) QThread::msleep(20);
    } while (found.isEmpty() && !deadline.hasExpired());
    return found;
}

QString BackendServer::adminSession() {
    if (m_adminSession.isEmpty()) {
        const QString email = QStringLiteral("admin@tolvane.test");
        const QString session = signUp(email, QStringLiteral("admin-pass"));
        if (!makeAdmin(email)) throw std::runtime_error("set-role admin failed");
        // Cached only once the role change has worked. The session dates from before that change,
        // so this relies on the server applying a new role to existing sessions.
        m_adminSession = session;
    }
    return m_adminSession;
}

std::unique_ptr<Db> BackendServer::client(const QString &session) const {
    // `co_return` of a named value moves it out (QCoro's return_value): each call returns a copy.
    return std::make_unique<Db>(databaseUrl(), authUrl(), [session]() -> QCoro::Task<QString> {
        QString copy = session;
        co_return copy;
    });
}

} // namespace tolvane::test
