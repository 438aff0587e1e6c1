// tolvane-server as an attacker meets it: hostile bodies, half-sent requests and floods of
// connections, look-alike addresses, chosen ids, lock guessing and members a user may not
// change. Each case checks the refusal it must get and that an ordinary client is still
// served. The cases that reach the store run again over PostgreSQL (test_server_hostile_postgres).

#include "backend_server.h"
#include "test_postgres.h"
#include "test_util.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <httplib.h>

#include <memory>
#include <vector>

using namespace tolvane;
using tolvane::test::BackendServer;
using tolvane::test::j;

namespace {

using Server = test::StoreServer;

// What a case looks at in a response. The status stays -1 when no response came at all, so a
// dropped connection matches no expected status.
struct Answer {
    int status = -1;
    Json body;
    std::string retryAfter;
};

// Parsing is told not to throw: a body that is not JSON becomes a discarded value, which fails a
// later is_object() check instead of ending the test program.
Answer answerOf(const httplib::Result &r) {
    if (!r) return {};
    return {r->status, Json::parse(r->body, nullptr, false), r->get_header_value("Retry-After")};
}

// Requests with one credential (none, a session or the API token).
class Client {
public:
    // The credential is fixed for the life of the client; an empty one means that requests carry
    // no Authorization header.
    Client(const BackendServer &s, std::string credential)
        : m_client(s.baseUrl().toStdString()), m_credential(std::move(credential)) {
        // Paths are sent as the cases spell them, query included, with no re-encoding by the
        // library.
        m_client.set_url_encode(false);
        m_client.set_read_timeout(30, 0);
        m_client.set_write_timeout(30, 0);
    }
    // Anything but GET and PATCH is sent as a POST, and a GET drops the body. A non-empty lock
    // password travels in its own header, beside the credential.
    Answer send(const std::string &method, const std::string &path, const std::string &body,
                const std::string &lockPassword = {}) {
        httplib::Headers h = headers();
        if (!lockPassword.empty()) h.emplace("X-Lock-Password", lockPassword);
        if (method == "GET") return answerOf(m_client.Get(path, h));
        if (method == "PATCH") return answerOf(m_client.Patch(path, h, body, "application/json"));
        return answerOf(m_client.Post(path, h, body, "application/json"));
    }
    Answer get(const std::string &path) { return send("GET", path, {}); }
    Answer post(const std::string &path, const Json &body) { return send("POST", path, body.dump()); }
    Answer patch(const std::string &path, const Json &body, const std::string &lock = {}) {
        return send("PATCH", path, body.dump(), lock);
    }
    // A body sent in chunks, with no length up front.
    Answer postChunked(const std::string &path, std::string body) {
        // httplib keeps the provider as a std::function, which may be copied; the shared pointer
        // lets the copies use one body instead of duplicating up to 11 MB.
        auto shared = std::make_shared<std::string>(std::move(body));
        return answerOf(m_client.Post(
            path, headers(),
            [shared](size_t offset, httplib::DataSink &sink) {
                // The offset is how much has been sent so far. Reaching the end calls done(),
                // which writes the closing chunk; without it the server would go on waiting for
                // more.
                if (offset >= shared->size()) {
                    sink.done();
                    return true;
                }
                // Pieces are 64 KiB at most: the 20 KB body goes out as one, the 11 MB body as
                // 177. The result of write is passed on, so a connection closed by the server
                // midway ends the sending.
                return sink.write(shared->data() + offset, std::min<size_t>(64 * 1024, shared->size() - offset));
            },
            "application/json"));
    }

private:
    httplib::Headers headers() const {
        if (m_credential.empty()) return {};
        return {{"Authorization", "Bearer " + m_credential}};
    }
    httplib::Client m_client;
    std::string m_credential;
};

// Builds valid JSON of 2 * depth + 6 bytes: depth 2 gives {"a":[[]]}, and depth 100,000 gives
// 200,006 bytes. A refusal is therefore about size or nesting, not about syntax.
std::string nested(int depth) {
    return "{\"a\":" + std::string(size_t(depth), '[') + std::string(size_t(depth), ']') + "}";
}

// The data table names its bodies instead of holding them, which keeps megabytes out of the rows
// and the test log. A misspelt name throws, so a row cannot quietly test an empty body.
std::string bodyOf(const QString &kind) {
    if (kind == "nested 100,000 deep") return nested(100000); // 200 KB
    if (kind == "nested 10 MB") return nested(5 * 1024 * 1024);
    if (kind == "nested 5,000 deep") return nested(5000); // 10 KB
    if (kind == "wide 20 KB") return "{\"email\":\"a@x.org\",\"name\":\"" + std::string(20 * 1024, 'x') + "\"}";
    if (kind == "11 MB") return "{\"id\":\"1\",\"name\":\"" + std::string(11 * 1024 * 1024, 'x') + "\"}";
    if (kind == "2 MB mail")
        return "{\"to\":\"a@x.org\",\"from\":\"no-reply@tolvane.test\",\"subject\":\"s\",\"body\":\"" +
               std::string(2 * 1024 * 1024, 'x') + "\"}";
    if (kind == "1 MB") return std::string(1024 * 1024, ' ');
    throw std::runtime_error("no such body");
}

// The status alone is not enough: the body must also be a JSON object with an `error` member, so a
// bare error page with the right number fails the case.
bool isError(const Answer &a, int status) {
    return a.status == status && a.body.is_object() && a.body.contains("error");
}

// A raw connection from a loopback address of the test's choosing (127.0.0.2, ...), so that
// the server counts it apart from the ordinary client on 127.0.0.1.
std::unique_ptr<QTcpSocket> connectFrom(const QString &source, int port) {
    auto s = std::make_unique<QTcpSocket>();
    // Binding has to come before connecting, since it sets the source address the server sees; the
    // port is left to the system. A failed bind or connection gives null, which callers check.
    if (!s->bind(QHostAddress(source))) return nullptr;
    s->connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!s->waitForConnected(5000)) return nullptr;
    return s;
}

// What arrives on `s` within `ms` (or until it closes).
QByteArray readFor(QTcpSocket &s, int ms) {
    QByteArray got;
    const QDeadlineTimer deadline(ms);
    while (s.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // The floor of 1 ms covers a deadline that runs out between the loop's check and this
        // call.
        if (s.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) got += s.readAll();
    }
    // The loop ends as soon as the socket leaves the connected state, so bytes that came together
    // with the close are still in the buffer and are collected here.
    return got + s.readAll();
}

// An administrator, an ordinary user and, through the API token, whatever the cases need.
struct Accounts {
    // Has to stay declared above `token`: members are built in order of declaration, and the
    // client reads the server's address while it is being built.
    Server server;
    std::string admin, user, other;
    // The constructor's initializer replaces this default, so the client carries the server's API
    // token rather than an empty credential.
    Client token{server, {}};

    Accounts() : token(server, server.token().toStdString()) {
        // The three strings keep the sessions that the sign-ups return. Cases name the accounts by
        // id in their paths: 10001 the administrator, 10002 the user, 10003 the other user.
        admin =
            server.signUp(QStringLiteral("boss@x.org"), QStringLiteral("pw"), QStringLiteral("10001")).toStdString();
        if (!server.makeAdmin(QStringLiteral("boss@x.org"))) throw std::runtime_error("set-role failed");
        user =
            server.signUp(QStringLiteral("amina@x.org"), QStringLiteral("pw"), QStringLiteral("10002")).toStdString();
        other =
            server.signUp(QStringLiteral("hodan@x.org"), QStringLiteral("pw"), QStringLiteral("10003")).toStdString();
    }
    // Each call makes a new client with a connection of its own, so nothing left on an earlier
    // connection can affect the next request.
    Client as(const std::string &session) { return Client(server, session); }
    // The check that ends many cases: user 10002 reads its own record. It needs that account to
    // stay active and unchanged, which is why cases that alter an account work on 10003.
    bool ordinaryClientServed() { return as(user).get("/database.php?path=users/get/10002").status == 200; }
};

} // namespace

// Qt Test runs the private slots in the order they are declared. Most cases share one server, and
// with it the records that earlier ones left behind, so a new case has to choose ids not yet used,
// as 777, 5002 and 6001 are. Cases that need special options, a prepared data folder or imported
// duplicates start a server of their own.
class TestServerHostile : public QObject {
    Q_OBJECT
    std::unique_ptr<Accounts> m_shared;
    // The server starts on first use, so a run that selects only cases with their own server does
    // not start this one. Cases skipped under PostgreSQL return before they get here.
    Accounts &shared() {
        if (!m_shared) m_shared = std::make_unique<Accounts>();
        return *m_shared;
    }

private slots:
    void initTestCase() {
        if (test::usePostgres()) qInfo("records in PostgreSQL");
    }
    // Stops the shared server once the last case is over, instead of leaving it to the destruction
    // of the test object.
    void cleanupTestCase() { m_shared.reset(); }

    // ---- The HTTP layer (store-independent) -----------------------------------------------------

    void bodiesAreJudgedByTheirHead_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("credential"); // none, user, token
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("status");
        const QString signup = "/auth/signup", records = "/database.php?path=questionnaires/post/";
        // On the open routes size decides first: these 200,006 bytes get 413, although their
        // nesting alone would be a reason to refuse them.
        QTest::newRow("sign-up nested 100,000 deep") << "POST" << signup << "none"
                                                     << "nested 100,000 deep" << false << 413;
        QTest::newRow("reset check of 10 MB nested") << "POST"
                                                     << "/auth/reset/check"
                                                     << "none"
                                                     << "nested 10 MB" << false << 413;
        // 10,006 bytes are within what login takes, so the body is looked at and its contents earn
        // a 400 instead of a 413.
        QTest::newRow("login nested within its size") << "POST"
                                                      << "/auth/login"
                                                      << "none"
                                                      << "nested 5,000 deep" << false << 400;
        QTest::newRow("sign-up with a 20 KB member") << "POST" << signup << "none"
                                                     << "wide 20 KB" << false << 413;
        // The same body as the row before but with no Content-Length, so the limit has to hold for
        // the bytes that arrive and not only for the announced length.
        QTest::newRow("sign-up chunked past its size") << "POST" << signup << "none"
                                                       << "wide 20 KB" << true << 413;
        // Here the credential is judged before the size: 11 MB would be too much for a record, yet
        // the answer is 401. The next row expects the same of a session that does not exist.
        QTest::newRow("record write without a credential") << "POST" << records << "none"
                                                           << "11 MB" << false << 401;
        QTest::newRow("record write with a dead session") << "POST" << records << "dead"
                                                          << "nested 10 MB" << false << 401;
        // A valid session raises the size allowed, so 200 KB passes that check and the nesting is
        // what gets refused: 400, where the same body at sign-up gets 413.
        QTest::newRow("record nested deep, by a user") << "POST" << records << "user"
                                                       << "nested 100,000 deep" << false << 400;
        QTest::newRow("publication nested deep") << "POST"
                                                 << "/database.php?path=questionnaires/publish/5"
                                                 << "user"
                                                 << "nested 100,000 deep" << false << 400;
        QTest::newRow("patch nested deep, by the token") << "PATCH"
                                                         << "/database.php?path=users/patch/10002"
                                                         << "token"
                                                         << "nested 100,000 deep" << false << 400;
        QTest::newRow("record over 10 MB, by the token") << "POST" << records << "token"
                                                         << "11 MB" << false << 413;
        QTest::newRow("record over 10 MB, chunked") << "POST" << records << "token"
                                                    << "11 MB" << true << 413;
        // Mail has a lower limit than records: 2 MB is refused here even with the token, while
        // bodiesBufferedAtOnceAreBounded stores a record of 9 MB.
        QTest::newRow("mail of 2 MB") << "POST"
                                      << "/mail.php"
                                      << "token"
                                      << "2 MB mail" << false << 413;
        // A path that leads nowhere still has a body limit, and exceeding it is reported ahead of
        // the unknown route.
        QTest::newRow("a body for no route") << "POST"
                                             << "/elsewhere"
                                             << "token"
                                             << "1 MB" << false << 413;
    }

    void bodiesAreJudgedByTheirHead() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, credential);
        QFETCH(QString, body);
        QFETCH(bool, chunked);
        QFETCH(int, status);
        if (test::usePostgres()) QSKIP("the HTTP layer: once, over SQLite");
        Accounts &a = shared();
        // "dead" is 64 times the letter f, sent like a session but matching none. "none" falls
        // through to the empty string, which sends no Authorization header.
        const std::string who = credential == "user"    ? a.user
                                : credential == "token" ? a.server.token().toStdString()
                                : credential == "dead"  ? std::string(64, 'f')
                                                        : std::string();
        Client c(a.server, who);
        // A chunked row is sent as a POST whatever its method column says, so only POST rows may
        // set that flag.
        const Answer got = chunked ? c.postChunked(path.toStdString(), bodyOf(body))
                                   : c.send(method.toStdString(), path.toStdString(), bodyOf(body));
        QVERIFY2(isError(got, status), got.body.dump().c_str());
        QVERIFY(a.ordinaryClientServed());
    }

    void halfSentRequestsHoldNoOneElseUp() {
        if (test::usePostgres()) QSKIP("the HTTP layer: once, over SQLite");
        Accounts &a = shared();
        // 300 connections from one address, each stopping half-way through a request.
        std::vector<std::unique_ptr<QTcpSocket>> held;
        int refused = 0;
        for (int i = 0; i < 300; ++i) {
            auto s = connectFrom(QStringLiteral("127.0.0.2"), a.server.port());
            QVERIFY(s);
            // Odd connections finish their headers and send 8 of the 100 announced body bytes;
            // even ones stop inside a header name. The server is thus left waiting in both stages
            // of reading a request.
            s->write(i % 2 ? "POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"email\""
                           : "GET /database.php?path=users/get/ HTTP/1.1\r\nHost: x\r\nAuthor");
            s->waitForBytesWritten(1000);
            held.push_back(std::move(s));
        }
        // Those past the limit of one client address are told at once, and closed.
        for (auto &s : held) {
            // A held connection stays silent and costs the full 20 ms, so the loop takes about 6
            // seconds at worst. Peeking at 12 bytes covers exactly "HTTP/1.1 503".
            s->waitForReadyRead(20);
            if (s->peek(12).startsWith("HTTP/1.1 503")) ++refused;
        }
        // A lower bound rather than an exact count: any limit that turns away at least 100 of the
        // 300 passes, so the case does not depend on the precise figure.
        QVERIFY2(refused >= 100, qPrintable(QString::number(refused)));
        QVERIFY(a.ordinaryClientServed());
        // Destroying the sockets closes the connections. The server notices this in its own time,
        // so the check that follows is retried for up to 10 seconds.
        held.clear();
        // Once they are gone, the address is served again.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                auto s = connectFrom(QStringLiteral("127.0.0.2"), a.server.port());
                if (!s) return false;
                // The request carries no credential, so 401 is the sign of being served, in
                // contrast to 503. Asking for the connection to be closed lets readFor return at
                // once instead of waiting out its 2 seconds.
                s->write("GET /database.php?path=users/get/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
                return readFor(*s, 2000).startsWith("HTTP/1.1 401");
            }(),
            10000);
    }

    void bodiesBufferedAtOnceAreBounded() {
        if (test::usePostgres()) QSKIP("the HTTP layer: once, over SQLite");
        Accounts &a = shared();
        // Each announces a 10 MB record and sends none of it, from addresses of their own.
        const QByteArray head =
            "POST /database.php?path=questionnaires/post/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
            a.server.token().toUtf8() + "\r\nContent-Length: 10000000\r\n\r\n{";
        std::vector<std::unique_ptr<QTcpSocket>> waiting;
        QByteArray refusal;
        for (int i = 0; i < 8 && refusal.isEmpty(); ++i) {
            auto s = connectFrom(QStringLiteral("127.0.0.%1").arg(10 + i), a.server.port());
            QVERIFY(s);
            s->write(head);
            s->waitForBytesWritten(1000);
            // Silence for 300 ms means the body was admitted and the server is waiting for the
            // rest. Any bytes are taken as the refusal, which ends the loop; if all 8 stay silent,
            // the check below fails on an empty reply.
            const QByteArray got = readFor(*s, 300);
            if (!got.isEmpty()) refusal = got;
            waiting.push_back(std::move(s));
        }
        QVERIFY2(refusal.startsWith("HTTP/1.1 503"), refusal.constData());
        QVERIFY(refusal.contains("Retry-After: 5"));
        QVERIFY2(waiting.size() >= 4, "four 10 MB bodies fit at once");
        // A small write still fits meanwhile; once the waiting ones go, a large one does too.
        QCOMPARE(a.token.post("/database.php?path=expenses/post/", j("{'id': '1', 'name': 'fuel'}")).status, 201);
        waiting.clear();
        // 9 MiB is 9,437,184 bytes plus a little JSON, just under the 10,000,000 announced by each
        // waiting connection, so it needs the room they gave up.
        const std::string big = "{\"id\":\"2\",\"name\":\"" + std::string(9 * 1024 * 1024, 'x') + "\"}";
        // The macro may evaluate its expression again after it has held, which posts id 2 a second
        // time. The GET lets the check pass when the record is already stored.
        QTRY_COMPARE_WITH_TIMEOUT(a.token.send("POST", "/database.php?path=expenses/post/", big).status == 201 ||
                                      a.token.get("/database.php?path=expenses/get/2").status == 200,
                                  true, 10000);
    }

    void aResetRequestIsAnsweredBeforeItsMail() {
        if (test::usePostgres()) QSKIP("mail: once, over SQLite");
        // A relay that accepts and never answers: the mail of an existing address waits on it,
        // the answer does not.
        QTcpServer relay;
        // The system completes connections to a listening socket by itself, so the mailer gets
        // connected although nothing here accepts it or sends a greeting.
        QVERIFY(relay.listen(QHostAddress::LocalHost));
        Server server({QStringLiteral("--smtp-url"), QStringLiteral("smtp://127.0.0.1:%1").arg(relay.serverPort())});
        server.signUp(QStringLiteral("amina@x.org"), QStringLiteral("pw"));
        httplib::Client c(server.baseUrl().toStdString());
        c.set_read_timeout(5, 0); // far below how long the relay is waited for
        // One address has an account and the other has none. Both must get the same status and
        // body, so the answer does not tell which addresses are registered.
        for (const char *email : {"amina@x.org", "nobody@x.org"}) {
            const auto r = c.Post("/auth/reset/request", Json{{"email", email}}.dump(), "application/json");
            QVERIFY2(r && r->status == 200, email);
            QVERIFY(Json::parse(r->body) == Json::parse(R"({"status":"sent"})"));
        }
        QVERIFY(relay.waitForNewConnection(10000)); // the existing address's mail is on its way
        delete relay.nextPendingConnection();       // and fails, so that the server stops at once
    }

    void filesAreTheOwnersAlone() {
        if (test::usePostgres()) QSKIP("the SQLite file");
        // A data folder readable by all, with a store file made readable by all.
        Server server({}, [](const QString &dir) {
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup);
            QFile::setPermissions(dir + "/records.db", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
        });
        server.signUp(QStringLiteral("amina@x.org"), QStringLiteral("pw"));
        Client(server, {}).post("/auth/reset/request", Json{{"email", "amina@x.org"}});
        // The mail is written after the reset request has been answered, so the outbox is polled
        // before its files are listed.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(server.outboxDir()).entryList({QStringLiteral("*.eml")}, QDir::Files).isEmpty(),
                                 5000);
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // SQLite keeps the -wal and -shm files beside the database while it is open in WAL mode.
        // Recent records can be in the log, so it needs the same permissions; the server is still
        // running here, so both files exist.
        QStringList files{server.dataDir() + "/records.db", server.dataDir() + "/records.db-wal",
                          server.dataDir() + "/records.db-shm"};
        for (const QString &mail : QDir(server.outboxDir()).entryList({QStringLiteral("*.eml")}, QDir::Files))
            files << server.outboxDir() + "/" + mail;
        for (const QString &f : files) {
            QVERIFY2(QFileInfo::exists(f), qPrintable(f));
            // Qt also reports what the current user may do, in the ReadUser, WriteUser and ExeUser
            // flags. They are masked out, since otherwise a file with mode 0600 would not equal
            // the two owner flags.
            const auto p =
                QFile::permissions(f) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
            QVERIFY2(p == ownerOnly, qPrintable(f));
        }
    }

    // ---- Accounts and records (both stores) -----------------------------------------------------

    void oneAccountPerAddress_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("status");
        // The rows with 409 are spellings of the address that user 10002 already holds; each has
        // to be recognised as that account and not become a second one.
        QTest::newRow("the same") << "amina@x.org" << 409;
        QTest::newRow("other case, spaces") << " AMINA@X.org " << 409;
        QTest::newRow("trailing dot") << "amina@x.org." << 409;
        // U+FF41 is a compatibility form of the letter a, which Unicode NFKC normalization folds.
        // The Cyrillic U+0430 in the next row is a letter of its own that normalization leaves
        // alone, so it has to be matched by its looks.
        QTest::newRow("full-width letters") << QString::fromUtf8("\uff41mina@x.org") << 409;
        QTest::newRow("a Cyrillic a") << QString::fromUtf8("\u0430mina@x.org") << 409;
        QTest::newRow("a zero-width space") << QString::fromUtf8("am\u200bina@x.org") << 409;
        // Refused as malformed, hence 400 and not 409. The hex escape ends after 01 only because
        // the letter i is no hex digit.
        QTest::newRow("a control character") << QString::fromUtf8("am\x01ina@x.org") << 400;
        // One letter away from the existing address: shows that the matching does not reject
        // addresses that merely resemble each other.
        QTest::newRow("another address") << "amira@x.org" << 201;
    }

    void oneAccountPerAddress() {
        QFETCH(QString, email);
        QFETCH(int, status);
        Accounts &a = shared();
        Client anyone(a.server, {});
        const Json signup{{"email", email.toStdString()}, {"password", BackendServer::sha("pw").toStdString()}};
        const Answer s = anyone.post("/auth/signup", signup);
        QCOMPARE(s.status, status);
        if (status == 409) QVERIFY(s.body["field"] == Json("email"));
        if (status == 201) {
            QVERIFY(s.body["user"]["email"] == Json(email.toStdString()));
            // The address now belongs to a new account, so the checks below, which expect the
            // sign-up's status again, would not hold for this row.
            return;
        }
        // Nor through an administrator, nor by changing an address.
        const Answer post = a.as(a.admin).post("/database.php?path=users/post/",
                                               Json{{"id", "1"}, {"name", "x"}, {"email", email.toStdString()}});
        QCOMPARE(post.status, status);
        // Account 10003 has a different address, so the conflict is with 10002. The
        // administrator's session and the API token both have to meet the same rule as a sign-up.
        QCOMPARE(
            a.as(a.admin).patch("/database.php?path=users/patch/10003", Json{{"email", email.toStdString()}}).status,
            status);
        QCOMPARE(a.token.patch("/database.php?path=users/patch/10003", Json{{"email", email.toStdString()}}).status,
                 status);
        QVERIFY(a.ordinaryClientServed());
    }

    void setRoleNamesOneAccount() {
        Server server;
        Client token(server, server.token().toStdString());
        // A store from before addresses were unique: two accounts share one.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("users.json"));
        test::writeFile(
            file, R"([{"id":"701","email":"dup@x.org","role":"user"},{"id":"702","email":"DUP@x.org","role":"user"}])");
        QCOMPARE(BackendServer::run({QStringLiteral("import"), server.dataDir(), QStringLiteral("users"), file}), 0);
        QString out;
        // The address fits both accounts, since case does not count. The command has to fail and
        // print both ids, so that the operator can choose one.
        QVERIFY(BackendServer::run({QStringLiteral("set-role"), server.dataDir(), QStringLiteral("dup@x.org"),
                                    QStringLiteral("admin")},
                                   &out) != 0);
        QVERIFY2(out.contains(QStringLiteral("701")) && out.contains(QStringLiteral("702")), qPrintable(out));
        // The refused command must have changed neither account: no administrator exists until the
        // id 702 is given below.
        QCOMPARE(token.get("/database.php?path=users/get/&role=admin").body.size(), 0u);
        QCOMPARE(
            BackendServer::run(
                {QStringLiteral("set-role"), server.dataDir(), QStringLiteral("702"), QStringLiteral("admin")}, &out),
            0);
        QVERIFY2(out.contains(QStringLiteral("role of 702 DUP@x.org set to admin")), qPrintable(out));
        QVERIFY(token.get("/database.php?path=users/get/701").body["role"] == Json("user"));
        QVERIFY(token.get("/database.php?path=users/get/702").body["role"] == Json("admin"));
    }

    void theServerDrawsAccountIds() {
        Accounts &a = shared();
        Client anyone(a.server, {});
        // A sign-up's id is the server's, whatever was sent: here a removed user's.
        QCOMPARE(a.token.post("/database.php?path=users/post/", j("{'id': '777', 'email': 'gone@x.org'}")).status, 201);
        QCOMPARE(a.token.post("/database.php?path=transactions/post/", j("{'id': '31', 'userId': '777', 'amount': 5}"))
                     .status,
                 201);
        QCOMPARE(a.as(a.admin).send("POST", "/database.php?path=users/delete/777", "").status, 200);
        const Answer s = anyone.post(
            "/auth/signup",
            Json{{"id", "777"}, {"email", "new@x.org"}, {"password", BackendServer::sha("pw").toStdString()}});
        QCOMPARE(s.status, 201);
        const std::string id = s.body["user"]["id"].get<std::string>();
        QVERIFY(id != "777");
        QCOMPARE(id.size(), 6u);
        // The new account's list of transactions is empty, so nothing of the removed user came
        // with it.
        QVERIFY(a.as(s.body["session"].get<std::string>()).get("/database.php?path=transactions/get/").body ==
                Json::array());
        // An administrator's new user gets a drawn id too; the token may name one, never a removed user's.
        const Answer added =
            a.as(a.admin).post("/database.php?path=users/post/", j("{'id': '555', 'name': 'x', 'email': 'x@x.org'}"));
        QCOMPARE(added.status, 201);
        QVERIFY(added.body["id"] != Json("555"));
        QVERIFY(a.token.get("/database.php?path=users/get/" + added.body["id"].get<std::string>()).body.is_object());
        // User 777 is gone, yet its id stays taken even for the token, and the `field` member
        // tells that the id is at fault and not the new address.
        const Answer again = a.token.post("/database.php?path=users/post/", j("{'id': '777', 'email': 'back@x.org'}"));
        QVERIFY(isError(again, 409));
        QVERIFY(again.body["field"] == Json("id"));
    }

    void membersAUserMayNotChange() {
        Accounts &a = shared();
        Client user = a.as(a.user), other = a.as(a.other);
        // Deactivated by an administrator, a user does not switch itself back on.
        QCOMPARE(a.as(a.admin).patch("/database.php?path=users/patch/10003", j("{'status': 'inactive'}")).status, 200);
        QVERIFY(isError(other.patch("/database.php?path=users/patch/10003", j("{'status': 'active'}")), 403));
        QVERIFY(a.token.get("/database.php?path=users/get/10003").body["status"] == Json("inactive"));
        // Switched back on before the same session is used again further down, so that the 403
        // expected there is about ownership and not about a deactivated account.
        QCOMPARE(a.as(a.admin).patch("/database.php?path=users/patch/10003", j("{'status': 'active'}")).status, 200);

        QCOMPARE(user.post("/database.php?path=questionnaires/post/",
                           j("{'id': '5002', 'name': 'Mine', 'questions': '[1]'}"))
                     .status,
                 201);
        // `locked` goes with a lock only; ids keep their spelling.
        QVERIFY(isError(user.patch("/database.php?path=questionnaires/patch/5002", j("{'locked': 'true'}")), 403));
        // "05002" is the same number but another string, and 5002 in the next line is a number
        // instead of a string. Both are refused, the second even for the token.
        QVERIFY(isError(user.patch("/database.php?path=questionnaires/patch/5002", j("{'id': '05002'}")), 400));
        QVERIFY(isError(a.token.patch("/database.php?path=questionnaires/patch/5002", j("{'id': 5002}")), 400));
        // Publishing takes the body but must not let it set the lock: the answer is 200, and the
        // stored `locked` is still "false" below. A patch with the same member is refused
        // outright.
        QCOMPARE(
            user.send("POST", "/database.php?path=questionnaires/publish/5002", R"({"locked":"true","submissions":[]})")
                .status,
            200);
        const Json stored = a.token.get("/database.php?path=questionnaires/get/5002").body;
        QVERIFY(stored["id"] == Json("5002"));
        QVERIFY(stored["locked"] == Json("false"));
        // Another account does not rewrite it; its owner does.
        QVERIFY(isError(other.patch("/database.php?path=questionnaires/patch/5002", j("{'questions': '[]'}")), 403));
        QCOMPARE(user.patch("/database.php?path=questionnaires/patch/5002", j("{'questions': '[2]'}")).status, 200);
        QVERIFY(a.token.get("/database.php?path=questionnaires/get/5002").body["questions"] == Json("[2]"));
        QVERIFY(a.ordinaryClientServed());
    }

    void lockGuessesWait() {
        Accounts &a = shared();
        QCOMPARE(
            a.token
                .post("/database.php?path=questionnaires/post/", j("{'id': '6001', 'name': 'L', 'password': '4321'}"))
                .status,
            201);
        Client user = a.as(a.user);
        // Each of the five wrong guesses gets a plain 403. The sixth try has the right password
        // and still gets 429, so during the wait an answer gives nothing away about a guess.
        for (const char *guess : {"0000", "0001", "0002", "0003", "0004"})
            QVERIFY(isError(user.post("/database.php?path=questionnaires/check-lock/6001", Json{{"password", guess}}),
                            403));
        const Answer waits = user.post("/database.php?path=questionnaires/check-lock/6001", Json{{"password", "4321"}});
        QVERIFY(isError(waits, 429));
        QCOMPARE(waits.retryAfter, std::string("30"));
        // The right password in the header meets the same wait when patching and publishing, so
        // neither route is a way round check-lock.
        QVERIFY(
            isError(user.patch("/database.php?path=questionnaires/patch/6001", j("{'summary': 's'}"), "4321"), 429));
        QVERIFY(isError(user.send("POST", "/database.php?path=questionnaires/publish/6001", "{}", "4321"), 429));
        // The administrator made none of the guesses and has to wait all the same.
        QVERIFY(isError(a.as(a.admin).post("/database.php?path=questionnaires/lock/6001",
                                           Json{{"current", "4321"}, {"password", "x"}}),
                        429)); // the lock's own route asks for the same proof
        QVERIFY(a.ordinaryClientServed());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include that follows
// is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestServerHostile)
#include "test_server_hostile.moc"
