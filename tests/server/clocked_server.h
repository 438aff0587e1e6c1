#pragma once

// The server's request handling in this process, without a socket: requests go straight to
// ApiServer::handle over a store in a temporary folder, on a clock the test moves.

#include "server/accounts/sqlite_account_store.h"
#include "server/api_server.h"
#include "server/mail/mailer.h"
#include "server/records/sqlite_record_store.h"
#include "server/transport/http_transport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <string>

namespace tolvane::server {

// SHA-256 of a password in hex, as the app sends it.
std::string sha(const char *password);

struct Reply {
    int status = 0;
    Json body;
    std::string retryAfter;
};

// The server's request handling in this process, over a store in a temporary folder, on a
// clock the test moves (`now`, seconds).
struct ClockedServer {
    QTemporaryDir dir;
    std::int64_t now = 1'800'000'000;
    SqliteRecordStore store;
    SqliteAccountStore accounts;
    Mailer mailer;
    ApiServer api;

    // `outbox` empty: one in the temporary folder.
    explicit ClockedServer(int sessionDays = 30, const std::string &sender = "no-reply@tolvane.test",
                           const std::string &outbox = {}, int webAnswersPerHour = 600)
        : store(dir.filePath(QStringLiteral("records.db")).toStdString()), accounts(store),
          mailer(
              MailConfig{outbox.empty() ? dir.filePath(QStringLiteral("outbox")).toStdString() : outbox, {}, {}, {}}),
          api(store, accounts, mailer, config(sessionDays, sender, webAnswersPerHour), [this] { return now; }) {}

    static ServerConfig config(int sessionDays, const std::string &sender, int webAnswersPerHour) {
        ServerConfig c;
        c.port = 0;
        c.threads = 1;
        c.tokenDigest = sha256("install-token");
        c.sender = sender;
        c.sessionDays = sessionDays;
        c.webAnswersPerHour = webAnswersPerHour;
        return c;
    }

    Reply call(const std::string &method, const std::string &target, const Json &body, const std::string &session = {},
               const std::string &remote = "10.0.0.1") {
        HttpRequest req;
        req.method = method;
        parseTarget(target, req);
        if (!session.empty()) req.authorization = "Bearer " + session;
        req.body = body.is_null() ? std::string() : body.dump();
        req.remote = remote;
        HttpResponse res;
        api.handle(req, res);
        Reply r{res.status, Json::parse(res.body, nullptr, false), {}};
        for (const auto &[name, value] : res.headers)
            if (name == "Retry-After") r.retryAfter = value;
        return r;
    }

    // A request with a body as it stands (a form post), answered as it is.
    HttpResponse raw(const std::string &method, const std::string &target, const std::string &body = {},
                     const std::string &remote = "10.0.0.1") {
        HttpRequest req;
        req.method = method;
        parseTarget(target, req);
        req.body = body;
        req.remote = remote;
        HttpResponse res;
        api.handle(req, res);
        return res;
    }

    // A new account; its session.
    std::string signUp(const std::string &email, const char *password) {
        const Reply r = call("POST", "/auth/signup", Json{{"email", email}, {"password", sha(password)}});
        return r.status == 201 ? r.body["session"].get<std::string>() : std::string();
    }
    int login(const std::string &email, const char *password, const std::string &remote = "10.0.0.1") {
        return call("POST", "/auth/login", Json{{"email", email}, {"password", sha(password)}}, {}, remote).status;
    }
    int readOwn(const std::string &session) {
        return call("GET", "/database.php?path=users/get/", Json(), session).status;
    }

    // The code in the outbox's mail (the mails are removed). The mail is written after the
    // request has been answered: this waits a moment for it.
    std::string takeCode() {
        QDir outbox(dir.filePath(QStringLiteral("outbox")));
        static const QRegularExpression code(QStringLiteral("you code is (\\d{6}) "));
        std::string found;
        for (int wait = 0; found.empty() && wait < 250; ++wait) {
            for (const QString &name : outbox.entryList({QStringLiteral("*.eml")}, QDir::Files)) {
                QFile f(outbox.filePath(name));
                if (f.open(QIODevice::ReadOnly)) {
                    const auto m = code.match(QString::fromUtf8(f.readAll()));
                    if (m.hasMatch()) found = m.captured(1).toStdString();
                }
                f.remove();
            }
            if (found.empty()) QThread::msleep(20);
        }
        return found;
    }
    int checkCode(const std::string &email, const std::string &code) {
        return call("POST", "/auth/reset/check", Json{{"email", email}, {"code", code}}).status;
    }
};

} // namespace tolvane::server
