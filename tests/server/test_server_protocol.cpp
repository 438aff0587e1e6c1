// tolvane-server's protocol, spoken to it directly over loopback. The same suite runs twice:
// over the embedded SQLite store, and over PostgreSQL (TOLVANE_TEST_POSTGRES, see
// test_postgres.h), each server with a database of its own.

#include "backend_server.h"
#include "test_postgres.h"
#include "test_util.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <httplib.h>
#include <sqlite3.h>

using namespace tolvane;
using tolvane::test::BackendServer;
using tolvane::test::j;

namespace {

// A server of this run, over the store this run keeps records in.
using Server = test::StoreServer;

// The outcome of one request. A status of -1 stands for no usable HTTP answer, so a dead server
// fails the status comparison in a test instead of crashing it.
struct Answer {
    int status = 0;
    Json body;              // every answer is JSON
    std::string retryAfter; // the Retry-After header, when sent
};

// Requests to one server; paths are written already encoded, as a client sends them.
class Api {
public:
    // A null `token`, the default, takes the server's own API token. An empty but non-null one
    // leaves `m_token` empty, and headers() then sends no Authorization at all. A caller that
    // wants to be anonymous must therefore pass an empty literal and not leave the argument out.
    explicit Api(const BackendServer &s, QString token = {})
        : m_client(s.baseUrl().toStdString()), m_token(token.isNull() ? s.token().toStdString() : token.toStdString()) {
        // Keeps httplib from rewriting the path. Several cases depend on exactly which bytes and
        // percent escapes reach the server.
        m_client.set_url_encode(false);
        // servesHttpsWithCertAndKey runs the server on a self-signed certificate, which
        // verification would reject.
        m_client.enable_server_certificate_verification(false);
        // Sixty seconds and no microseconds. A request that outlasts it comes back from answer()
        // with status -1.
        m_client.set_read_timeout(60, 0);
    }
    Answer get(const std::string &path) { return answer(m_client.Get(path, headers())); }
    Answer post(const std::string &path, const std::string &body) {
        return answer(m_client.Post(path, headers(), body, "text/plain; charset=utf-8"));
    }
    Answer patch(const std::string &path, const std::string &body, const std::string &lockPassword = {}) {
        // Works on a copy of the headers, so the lock password goes with this one request only. An
        // empty `lockPassword` sends no header, which is how the rows without a lock password are
        // made.
        httplib::Headers h = headers();
        if (!lockPassword.empty()) h.emplace("X-Lock-Password", lockPassword);
        return answer(m_client.Patch(path, h, body, "text/plain; charset=utf-8"));
    }
    // A request as the app makes it: method, path and body (and the lock header when set).
    Answer send(const QString &method, const std::string &path, const std::string &body, const std::string &lock = {}) {
        // Whatever is neither GET nor PATCH goes out as POST. `lock` travels with PATCH alone: for
        // the other two methods it is dropped without a word, so a row that gives one there would
        // test nothing by it.
        if (method == "GET") return get(path);
        if (method == "PATCH") return patch(path, body, lock);
        return post(path, body);
    }
    // Sends exactly the headers given and ignores `m_token`, so that a malformed Authorization
    // value can be tried.
    Answer raw(const httplib::Headers &h) { return answer(m_client.Get("/database.php?path=users/get/", h)); }
    Answer postRecord(const std::string &table, const Json &record) {
        return post("/database.php?path=" + table + "/post/", record.dump());
    }

private:
    // Built anew for each request. The session and the API token are both sent as a Bearer
    // credential, and the server tells them apart.
    httplib::Headers headers() const {
        if (m_token.empty()) return {};
        return {{"Authorization", "Bearer " + m_token}};
    }
    // Turns httplib's result into an Answer without throwing. `r` is false when no response
    // arrived at all, for instance on a refused connection or a timeout, and must be tested before
    // it is dereferenced.
    static Answer answer(const httplib::Result &r) {
        if (!r) return {-1, Json(), {}};
        Answer a{r->status, Json(), r->get_header_value("Retry-After")};
        try {
            a.body = Json::parse(r->body);
        } catch (const Json::exception &) {
            // A body that does not parse becomes a JSON string. isError() asks for an object and
            // so fails on it, while the first 200 bytes still show up in messages that dump the
            // body.
            a.body = Json("NOT JSON: " + r->body.substr(0, 200));
        }
        return a;
    }
    httplib::Client m_client;
    std::string m_token;
};

// Picks one member out of each record, in reply order. Tests join the result with commas, so a
// single comparison checks which records came, how many and in what order. The elements must be
// objects, as value() throws on anything else; a member that is absent is passed on as null.
QStringList names(const Json &list, const char *member = "name") {
    QStringList out;
    for (const auto &r : list)
        out << jsonToText(r.value(member, Json()));
    return out;
}

// The form a refusal must have: the expected status and an object with an `error` member. A right
// status with an empty, listed or non-JSON body does not pass.
bool isError(const Answer &a, int status) {
    return a.status == status && a.body.is_object() && a.body.contains("error");
}

// Raw bytes on one connection, for what an HTTP client library would not send.
struct Exchange {
    // `closedByServer` stays false both when the connection could not be made and when the wait
    // ran out with the connection still open.
    QByteArray received;
    bool closedByServer = false;
};

// Writes `bytes` at once and collects whatever comes back until the server closes the connection
// or `waitMs` has passed. On a connection the server keeps open, this lasts the full wait, 20
// seconds by default, so callers send a request that ends in a close, by a `Connection: close`
// header or otherwise.
Exchange exchange(int port, const QByteArray &bytes, int waitMs = 20000) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!s.waitForConnected(5000)) return {};
    s.write(bytes);
    Exchange e;
    const QDeadlineTimer deadline(waitMs);
    while (s.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // Each wait is what remains of the one deadline, so a server that trickles bytes cannot
        // stretch the total beyond `waitMs`. The minimum of 1 ms covers a deadline that runs out
        // between the loop's check and this call.
        s.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        e.received += s.readAll();
    }
    // The last bytes can arrive together with the disconnect, which ends the loop before they are
    // read. They are still in the socket's buffer and are fetched here.
    e.received += s.readAll();
    e.closedByServer = s.state() != QAbstractSocket::ConnectedState;
    return e;
}

// The status and the JSON body of the first answer in `bytes`.
Answer firstAnswer(const QByteArray &bytes) {
    // "HTTP/1.1 400 Bad Request" splits into "HTTP/1.1", "400", "Bad" and "Request", so the status
    // is element 1, whatever the reason phrase holds.
    const QList<QByteArray> statusLine = bytes.left(bytes.indexOf("\r\n")).split(' ');
    const int headEnd = bytes.indexOf("\r\n\r\n");
    // Without a full status line and the blank line that ends the head there is no answer to read.
    // The -1 makes isError() and status comparisons fail.
    if (statusLine.size() < 2 || headEnd < 0) return {-1, Json(), {}};
    Answer a{statusLine[1].toInt(), Json(), {}};
    // The leading line break ties the match to the start of a header line, and case is ignored
    // because header names have none.
    static const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Only the head is searched, up to and including the break after its last header, so text in
    // the body that looks like a header cannot match.
    const auto m = length.match(QString::fromLatin1(bytes.left(headEnd + 2)));
    // With a length, exactly that many bytes are taken, which matters when a second answer follows
    // on the same connection, as in connectionsCarryManyRequests. Without one, -1 makes mid() take
    // all the rest.
    const QByteArray body = bytes.mid(headEnd + 4, m.hasMatch() ? m.captured(1).toInt() : -1);
    // Parses without exceptions: malformed text yields a discarded value, which is not an object
    // and so fails isError().
    a.body = Json::parse(body.toStdString(), nullptr, false);
    return a;
}

// A user record as the app builds it at sign-up.
Json signupRecord(const std::string &id, const std::string &email, const QString &password) {
    // The id, role and status sent here are deliberately not what the account gets.
    // signupLoginLogoutAndPasswordChange checks that the server draws an id of its own, makes the
    // role "user" and sets the status to "active".
    Json u = Json::object();
    u["id"] = id;
    u["name"] = "someone";
    u["email"] = email;
    u["mobile"] = "";
    u["role"] = "admin"; // the server makes it "user"
    u["status"] = "inactive";
    u["date"] = "2026-12-16T10:00:00.000";
    u["username"] = "someone";
    // Clients send a digest and not the clear password. A sign-up with the clear text is refused
    // with 400.
    u["password"] = BackendServer::sha(password).toStdString();
    u["devices"] = Json::array();
    u["api_key"] = "";
    return u;
}

// The e-mail goes out as given, so callers can try other letter case and stray spaces; the
// password is digested as at sign-up, or no login could match.
Json loginBody(const std::string &email, const QString &password) {
    Json b = Json::object();
    b["email"] = email;
    b["password"] = BackendServer::sha(password).toStdString();
    return b;
}

// Strings come without their quotes and other values as JSON text. A missing member reads as
// "null", so a comparison fails with a readable message where get<std::string>() would throw.
std::string text(const Json &v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// Accounts and records the rights table is tried on: an administrator (10001), an ordinary
// user (10002), an active agent (10003) and an inactive one (10004); questionnaire 500 locked
// with "lock", 501 open; transactions 900 and 902 of the user, 901 of the agent; expense 950.
struct RightsWorld {
    // Declared before the sessions because the constructor needs the running server to obtain
    // them.
    Server server;
    QString admin, user;

    RightsWorld() {
        admin = server.signUp(QStringLiteral("boss@x.org"), QStringLiteral("boss-pass"), QStringLiteral("10001"));
        // A throw leaves rights() without an object, so no row runs against a half-built set of
        // records. Without the administrator role, all the admin rows would fail for the wrong
        // reason.
        if (!server.makeAdmin(QStringLiteral("boss@x.org"))) throw std::runtime_error("set-role failed");
        user = server.signUp(QStringLiteral("amina@x.org"), QStringLiteral("amina-pass"), QStringLiteral("10002"));
        // With no token argument this client carries the server's API token, which may write what
        // a session may not, such as roles, statuses and passwords in a record.
        Api token(server);
        // The `api_key` values give the rows something to look for. The owner must see his own,
        // and replies about other people must not carry it.
        token.patch("/database.php?path=users/patch/10001", R"({"api_key":"boss-key"})");
        token.patch("/database.php?path=users/patch/10002", R"({"api_key":"amina-key","devices":["tablet"]})");
        // Bob is the only active agent, so he alone is what an ordinary user's listing may show.
        // He has an `api_key`, `devices` and a password so that the absence of these from a reply
        // proves something.
        Json bob = j("{'id': '10003', 'name': 'bob', 'email': 'bob@x.org', 'role': 'agent', 'status': 'active', "
                     "'api_key': 'bob-key', 'devices': ['phone']}");
        bob["password"] = BackendServer::sha(QStringLiteral("bob-pass")).toStdString();
        token.postRecord("users", bob);
        // Inactive, and so the one record that tells "active agents" from "agents" in the listing
        // rows.
        token.postRecord("users", j("{'id': '10004', 'name': 'cy', 'email': 'cy@x.org', 'role': 'agent', "
                                    "'status': 'inactive', 'api_key': 'cy-key'}"));
        token.postRecord("questionnaires",
                         j("{'id': '500', 'name': 'Locked', 'password': 'lock', 'respondents': ['r1']}"));
        token.postRecord("questionnaires", j("{'id': '501', 'name': 'Open', 'password': '', 'respondents': []}"));
        token.postRecord("transactions", j("{'id': '900', 'userId': '10002', 'amount': 5}"));
        token.postRecord("transactions", j("{'id': '901', 'userId': '10003', 'amount': 7}"));
        // `userId` is a number here and text in transaction 900. The row "user: own transactions"
        // expects both, so ownership has to be compared by text form and not by JSON type.
        token.postRecord("transactions", j("{'id': '902', 'userId': 10002, 'amount': 9}"));
        token.postRecord("expenses", j("{'id': '950', 'name': 'fuel'}"));
    }
};
} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of the `_data` function of the same name. Tests that count records or change accounts start a
// server of their own. The tables of refusals and text-form filters use shared(), and the rights
// table and aSessionMayNotSendMail use rights(), so a row added to those must leave the others'
// expectations standing.
class TestServerProtocol : public QObject {
    Q_OBJECT
    std::unique_ptr<BackendServer> m_shared;
    // One server for the tables of cases that only read or are refused.
    BackendServer &shared() {
        // Made on first use, so running a single test function from the command line starts no
        // server it does not need.
        if (!m_shared) m_shared = std::make_unique<Server>();
        return *m_shared;
    }
    std::unique_ptr<RightsWorld> m_rights;
    // Built once and kept for all rows of the rights table, since two sign-ups, a role change and
    // ten writes for each row would be slow. The price is that rows see what earlier rows changed.
    RightsWorld &rights() {
        if (!m_rights) m_rights = std::make_unique<RightsWorld>();
        return *m_rights;
    }

private slots:
    // Qt Test calls this before all other tests, and a failure here stops the run. A PostgreSQL
    // that cannot be reached is thus reported once and not by each test in turn.
    void initTestCase() {
        if (!test::usePostgres()) return;
        try {
            // Called only to see whether it throws; the URL itself is not used here.
            test::postgresUrl();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "\n%s\n", e.what()); // on a line of its own
            QFAIL(e.what());
        }
    }

    // Ends the shared servers while the test run is still going on, and not later with the test
    // object.
    void cleanupTestCase() {
        m_shared.reset();
        m_rights.reset();
    }

    // TOKEN in a value is a placeholder. The test puts the server's real token there, because that
    // is known only once the server runs.
    void everyRequestNeedsTheToken_data() {
        QTest::addColumn<QString>("authorization"); // "-": no header
        QTest::addColumn<int>("status");
        QTest::newRow("no header") << "-" << 401;
        QTest::newRow("wrong token") << "Bearer aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" << 401;
        QTest::newRow("scheme only") << "Bearer " << 401;
        // The right token under the wrong scheme: the scheme has to be checked too.
        QTest::newRow("other scheme") << "Basic TOKEN" << 401;
        // The right token is a prefix of this value, so a comparison that stops at the token's
        // length would let it through.
        QTest::newRow("token with a suffix") << "Bearer TOKENx" << 401;
        // Sixty-four characters from the hexadecimal digits is the form of a real session token,
        // as the sign-up test shows. The refusal here must therefore come from looking the token
        // up and not from its form.
        QTest::newRow("a session token no one was given") << "Bearer " + QString(64, u'a') << 401;
        QTest::newRow("right token") << "Bearer TOKEN" << 200;
    }

    void everyRequestNeedsTheToken() {
        QFETCH(QString, authorization);
        QFETCH(int, status);
        BackendServer &server = shared();
        Api api(server);
        httplib::Headers h;
        // For "-" the header list stays empty, which is a different case from an Authorization
        // header with nothing after the scheme.
        if (authorization != "-")
            h.emplace("Authorization", authorization.replace("TOKEN", server.token()).toStdString());
        const Answer a = api.raw(h);
        QCOMPARE(a.status, status);
        if (status == 401) QVERIFY(isError(a, 401));
        // Mail is guarded the same way.
        if (status == 401) {
            // raw() can only reach the users table, so an Api with a wrong token is used to try
            // the mail endpoint.
            Api wrong(server, QStringLiteral("nottheright0token0000000000000000000"));
            QVERIFY(isError(wrong.post("/mail.php", "{}"), 401));
        }
    }

    // Runs `init` on a directory that does not exist yet. The token appears once, on standard
    // output, and the store holds just its SHA-256 in hexadecimal, so a token that is lost cannot
    // be read back from the data directory.
    void initPrintsATokenAndKeepsOnlyItsDigest() {
        QTemporaryDir dir;
        QString out;
        QCOMPARE(BackendServer::run({QStringLiteral("init"), dir.filePath("data")}, &out), 0);
        const QString token = out.trimmed();
        // Pins the form of the token, 37 lower-case letters and digits, which must also survive in
        // an HTTP header without escaping.
        QVERIFY2(QRegularExpression(QStringLiteral("^[a-z0-9]{37}$")).match(token).hasMatch(), qPrintable(token));
        const QByteArray stored = test::readFile(dir.filePath("data/token.sha256")).trimmed();
        QCOMPARE(stored, QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
        // Once: a second init refuses and prints no token.
        QVERIFY(BackendServer::run({QStringLiteral("init"), dir.filePath("data")}, &out) != 0);
        // `out` is reused from the first run, so this holds only because the second run replaces
        // its content and does not append to it.
        QVERIFY(!out.contains(token));
        QVERIFY(BackendServer::run({QStringLiteral("--help")}, &out) == 0);
        // A new command or option belongs in this list, which keeps the help text complete.
        for (const char *word :
             {"init", "serve", "--data", "--bind", "--port", "--sender", "--cert", "--key", "set-role", "import",
              "--session-days", "audit", "--since", "--user", "--database", "migrate", "--trusted-proxy"})
            QVERIFY2(out.contains(QLatin1String(word)), word);
    }

    // An id is compared as a number but kept as it was written. "000042" is found under 42 and
    // 0042, comes back as "000042", and makes "42" a duplicate.
    void recordsAreAddressedByTheNumberTheirIdDenotes() {
        Server server;
        Api api(server);
        QCOMPARE(api.postRecord("users", j("{'id': '000042', 'name': 'amina'}")).status, 201);
        QCOMPARE(jsonToText(api.get("/database.php?path=users/get/42").body["name"]), QStringLiteral("amina"));
        QCOMPARE_JSON(api.get("/database.php?path=users/get/0042").body["id"], Json("000042"));
        QVERIFY(isError(api.postRecord("users", j("{'id': '42', 'name': 'other'}")), 409));
        QCOMPARE(api.postRecord("expenses", j("{'id': '42'}")).status, 201); // tables are separate
        // A record that does not exist is read as 200 with null, not as 404. Writing to or
        // deleting such a record does give 404, as the next two tests show.
        const Answer none = api.get("/database.php?path=users/get/43");
        QCOMPARE(none.status, 200);
        QVERIFY(none.body.is_null());
        // One record: the refused duplicate left nothing behind, and the expense with the same id
        // is not counted among the users.
        QCOMPARE(api.get("/database.php?path=users/get/").body.size(), 1u);
    }

    // Both put and patch merge what is sent into the stored record. The put sends no `email` and
    // the patch sends nothing else, yet the result has all the members. Known members change in
    // place, and the new `status` goes to the end.
    void putAndPatchKeepUnsentMembersInOrder() {
        Server server;
        Api api(server);
        api.postRecord("users", j("{'id': '7', 'name': 'bob', 'email': 'bob@x.org', 'role': 'user'}"));
        QCOMPARE(api.post("/database.php?path=users/put/7", R"({"name":"robert","role":"editor","status":"inactive"})")
                     .status,
                 200);
        QCOMPARE(api.patch("/database.php?path=users/patch/00007", R"({"email":"r@x.org"})").status, 200);
        const Json r = api.get("/database.php?path=users/get/7").body;
        // Compares the serialized text, because the order of members is part of what is being
        // tested and a comparison of JSON values might not notice it.
        QCOMPARE(QString::fromStdString(r.dump()),
                 QStringLiteral(R"({"id":"7","name":"robert","email":"r@x.org","role":"editor","status":"inactive"})"));
        QVERIFY(isError(api.patch("/database.php?path=users/patch/8", R"({"a":"b"})"), 404));
        // A patch may not give a record another id, which would move it to a different address.
        // The rights table shows that sending the same id back is accepted.
        QVERIFY(isError(api.patch("/database.php?path=users/patch/7", R"({"id":"9"})"), 400));
    }

    // Deletion is a GET on a path with the id. Doing it twice gives 404 the second time, so a
    // client can tell that nothing was removed.
    void deleteRemoves() {
        Server server;
        Api api(server);
        api.postRecord("expenses", j("{'id': '12345', 'name': 'fuel'}"));
        QCOMPARE(api.get("/database.php?path=expenses/delete/12345").status, 200);
        QVERIFY(api.get("/database.php?path=expenses/get/12345").body.is_null());
        QVERIFY(isError(api.get("/database.php?path=expenses/delete/12345"), 404));
    }

    void filtersPagingAndCount() {
        Server server;
        Api api(server);
        // Ids and names rise together, so the expected lists below also fix the order. Every fifth
        // record from t0 on is pending, which makes 5 pending and 20 verified. The first three, t0
        // to t2, belong to user 555.
        for (int i = 0; i < 25; ++i) {
            Json t = Json::object();
            t["id"] = std::to_string(100 + i);
            t["name"] = "t" + std::to_string(i);
            t["status"] = i % 5 == 0 ? "pending" : "verified";
            t["amount"] = i; // a number: filtered by its text
            t["userId"] = i < 3 ? "555" : "666";
            QCOMPARE(api.postRecord("transactions", t).status, 201);
        }
        const std::string base = "/database.php?path=transactions/";
        QCOMPARE(api.get(base + "get/").body.size(), 25u);
        // Paging applies after filtering. The verified ones begin t1 to t4, t6 to t9, t11 and t12;
        // those ten are skipped by the offset, and the page starts at t13. Paging first would give
        // records from t10 to t19 instead.
        QCOMPARE(names(api.get(base + "get/&status=verified&limit=10&offset=10").body).join(','),
                 QStringLiteral("t13,t14,t16,t17,t18,t19,t21,t22,t23,t24"));
        // A page that runs past the end is cut short: of 25 records, offset 23 leaves two.
        QCOMPARE(names(api.get(base + "get/&limit=3&offset=23").body).join(','), QStringLiteral("t23,t24"));
        QCOMPARE_JSON(api.get(base + "get/&limit=10&offset=30").body, Json::array());
        QCOMPARE(names(api.get(base + "get/&amount=12").body).join(','), QStringLiteral("t12"));
        // Filters are joined by "and". User 555 has t0, t1 and t2, and t0 is pending.
        QCOMPARE(names(api.get(base + "get/&userId=555&status=verified").body).join(','), QStringLiteral("t1,t2"));
        QCOMPARE_JSON(api.get(base + "get/&userId=55").body, Json::array()); // equality, not a substring
        // A filter on a member that no record has matches nothing. Ignoring it would return the
        // whole table to a client that misspelled a name.
        QCOMPARE_JSON(api.get(base + "get/&nosuchmember=x").body, Json::array());
        QCOMPARE_JSON(api.get(base + "count/&status=verified").body, j("{'total': 20}"));
        // A count leaves limit and offset out of account, so a client can ask with the same query
        // for the page and for the total behind it.
        QCOMPARE_JSON(api.get(base + "count/&status=verified&limit=10&offset=10").body, j("{'total': 20}"));
        // A table that was never written to counts as empty and is no error.
        QCOMPARE_JSON(api.get("/database.php?path=nothing/count/").body, j("{'total': 0}"));
        // Values and member names that look like SQL are only ever compared as text.
        QCOMPARE_JSON(api.get(base + "get/&name=t1%27%20OR%20%271%27%3D%271").body, Json::array());
        QCOMPARE_JSON(api.get(base + "get/&search=%25%27%20OR%201%3D1--").body, Json::array());
        // Here the member name itself carries the quote and the comment marks, since names reach
        // the store from the client just as values do.
        QCOMPARE_JSON(api.get(base + "get/&name%27)%20OR%201%3D1--=x").body, Json::array());
        // All 25 records are still there, so none of the queries above did more than read.
        QCOMPARE(api.get(base + "get/").body.size(), 25u);
        // The largest limit and offset a client can write.
        QCOMPARE(api.get(base + "get/&limit=9223372036854775807").body.size(), 25u);
        // Both numbers are the largest signed 64-bit value, so adding them would overflow. The
        // right answer is still just an empty page.
        QCOMPARE_JSON(api.get(base + "get/&limit=9223372036854775807&offset=9223372036854775807").body, Json::array());
    }

    void searchAndDateFilters() {
        Server server;
        Api api(server);
        // The dates sit on the edges of March 2024: the last millisecond of February, the first
        // moment of March, one written with a space in place of the T, the last microsecond of 31
        // March and the first moment of April. One record has an empty date and one has none.
        const char *rows[] = {
            "{'id': '1', 'name': 'Car repair', 'details': 'bob', 'userName': 'amina', 'userId': '111', 'date': "
            "'2024-02-29T23:59:59.999'}",
            "{'id': '2', 'name': 'Fuel', 'userName': 'BOB', 'userId': '222', 'date': '2024-03-01T00:00:00.000'}",
            "{'id': '3', 'name': 'Rent', 'userName': 'x', 'userId': '73', 'date': '2024-03-15 10:00:00.000'}",
            "{'id': '4', 'name': '\xc3\x89LAN caf\xc3\xa9', 'userName': 'y', 'userId': '4', 'date': "
            "'2024-03-31T23:59:59.999999'}",
            "{'id': '5', 'name': 'Carpet', 'userName': 'z', 'userId': '5', 'date': '2024-04-01T00:00:00.000'}",
            "{'id': '6', 'name': 'No date', 'userName': 'z', 'userId': '6', 'date': ''}",
            "{'id': '7', 'name': 'Never dated', 'userName': 'z', 'userId': '7'}",
        };
        for (const char *r : rows)
            QCOMPARE(api.postRecord("expenses", j(r)).status, 201);
        const std::string base = "/database.php?path=expenses/get/";
        QCOMPARE(names(api.get(base + "&search=car").body).join(','), QStringLiteral("Car repair,Carpet"));
        QCOMPARE(names(api.get(base + "&search=bob").body).join(','), QStringLiteral("Fuel")); // not `details`
        // The 7 is found in the `userId` values "73" and "7", so a search looks for a part of the
        // text, unlike a filter.
        QCOMPARE(names(api.get(base + "&search=7").body).join(','), QStringLiteral("Rent,Never dated"));
        // The search term is in lower case and the stored name has a capital letter with an
        // accent, so case folding has to go beyond ASCII. SQLite's own LIKE folds only ASCII
        // letters.
        QCOMPARE(names(api.get(base + "&search=%C3%A9lan").body).size(), 1); // beyond ASCII
        // The end date names midnight at the start of 31 March, yet the record from the last
        // moment of that day is expected: the end takes in the whole day. The record of 29
        // February and the one of 1 April stay out, as do the two without a date.
        QCOMPARE(
            names(api.get(base + "&startDate=2024-03-01T00%3A00%3A00.000&endDate=2024-03-31T00%3A00%3A00.000").body)
                .join(','),
            QStringLiteral("Fuel,Rent,\u00c9LAN caf\u00e9"));
        // Four names contain an "r". "Car repair" is from before the start and "Never dated" has
        // no date, which leaves "Rent" and "Carpet". Offset 1 skips the first of these. The count
        // that follows gives 2, again regardless of paging.
        QCOMPARE(
            names(api.get(base + "&search=r&startDate=2024-03-01T00%3A00%3A00.000&limit=1&offset=1").body).join(','),
            QStringLiteral("Carpet"));
        QCOMPARE_JSON(api.get("/database.php?path=expenses/count/&search=r&startDate=2024-03-01T00%3A00%3A00.000").body,
                      j("{'total': 2}"));
        // A date that cannot be read is refused. Treating it as no limit would silently return too
        // much.
        QVERIFY(isError(api.get(base + "&startDate=yesterday"), 400));
        // users are searched by e-mail and name, transactions by userName and userId.
        api.postRecord("users", j("{'id': '1', 'name': 'amina', 'email': 'a@x.org', 'mobile': '777'}"));
        QCOMPARE(api.get("/database.php?path=users/get/&search=x.org").body.size(), 1u);
        // The number is there in `mobile`, but that member is not among those a search of users
        // looks at.
        QCOMPARE(api.get("/database.php?path=users/get/&search=777").body.size(), 0u);
    }

    // A filter compares a member's text form, the same in every store: integers in decimal,
    // other numbers as SQLite writes a real, true and false as words for a filter and as 1 and
    // 0 for a search, lists and objects as their JSON text; null matches nothing.
    void filtersCompareTextForms_data() {
        // Each row is a query and the ids it must find in the table that the test fills. The
        // stores have to agree on these text forms, so a row that fails on one of them only points
        // at a difference in how it writes values.
        QTest::addColumn<QString>("query"); // after get/
        QTest::addColumn<QString>("ids");
        QTest::newRow("integer") << "&v=12"
                                 << "1";
        // The stored integer 12 reads as "12" and never as "12.0", even where a database would
        // treat the two as equal numbers.
        QTest::newRow("integer, not its real form") << "&v=12.0"
                                                    << "";
        QTest::newRow("negative integer") << "&v=-7"
                                          << "2";
        QTest::newRow("real") << "&v=25.5"
                              << "3";
        // The stored 1e20 reads as "1.0e+20". The plus sign is sent as %2B because a bare plus in
        // a query string may be decoded as a space.
        QTest::newRow("real with an exponent") << "&v=1.0e%2B20"
                                               << "4";
        // The stored value is 0.30000000000000004. At 15 significant digits it reads as "0.3", so
        // that is the text that finds it.
        QTest::newRow("real, 15 digits") << "&v=0.3"
                                         << "5";
        QTest::newRow("small real") << "&v=1.5e-07"
                                    << "6";
        // The stored integer is 2 to the 64th minus 1, more than a signed 64-bit integer can hold.
        // It is therefore written as a real, cut to 15 digits.
        QTest::newRow("integer beyond 64 bits") << "&v=1.84467440737096e%2B19"
                                                << "7";
        QTest::newRow("true") << "&v=true"
                              << "8";
        QTest::newRow("false") << "&v=false"
                               << "9";
        // Record 10 holds a JSON null. Neither the word nor anything else finds it.
        QTest::newRow("null matches nothing") << "&v=null"
                                              << "";
        // Decoded, the query is [1,"a",{"b":2.5}], the compact JSON text without spaces. The same
        // list written with spaces would be a different text.
        QTest::newRow("list") << "&v=%5B1%2C%22a%22%2C%7B%22b%22%3A2.5%7D%5D"
                              << "11";
        QTest::newRow("object") << "&v=%7B%22k%22%3A%5Btrue%5D%7D"
                                << "12";
        QTest::newRow("text of digits") << "&v=13"
                                        << "13";
        QTest::newRow("empty text") << "&v="
                                    << "14";
        // The dot is part of the member's name. Reading it as a path to `b` inside `a` would find
        // nothing.
        QTest::newRow("member name with a dot") << "&a.b=x"
                                                << "15";
        QTest::newRow("non-ASCII text") << "&v=%C3%A9t%C3%A9"
                                        << "16";
        QTest::newRow("two filters") << "&v=true&w=1"
                                     << "8";
        // Record 1 has the name 12, record 8 has true, which a search reads as 1, and record 13
        // has "x1". The false of record 9 reads as 0 and is left out.
        QTest::newRow("a search reads true as 1") << "&search=1"
                                                  << "1,8,13";
        QTest::newRow("a search over non-ASCII, any case") << "&search=%C3%89T%C3%89"
                                                           << "16";
        // The byte FF never occurs in UTF-8. As a filter value this is no error: the reply is 200
        // with no records. In a posted body, the refusal table below expects 400 for such bytes.
        QTest::newRow("not UTF-8") << "&v=%FF"
                                   << "";
    }

    void filtersCompareTextForms() {
        QFETCH(QString, query);
        QFETCH(QString, ids);
        BackendServer &server = shared();
        Api api(server);
        // Whichever row runs first fills the table, so any single row can also be run alone. The
        // records are written to the shared server but in a table of their own, which no other
        // test on it reads.
        if (api.get("/database.php?path=forms/count/").body == j("{'total': 0}")) {
            // `name` is what this table is searched by.
            for (const char *r :
                 {"{'id': '1', 'v': 12, 'name': 12}", "{'id': '2', 'v': -7}", "{'id': '3', 'v': 25.5}",
                  "{'id': '4', 'v': 1e20}", "{'id': '5', 'v': 0.30000000000000004}", "{'id': '6', 'v': 1.5e-7}",
                  "{'id': '7', 'v': 18446744073709551615}", "{'id': '8', 'v': true, 'w': 1, 'name': true}",
                  "{'id': '9', 'v': false, 'name': false}", "{'id': '10', 'v': null, 'name': null}",
                  "{'id': '11', 'v': [1, 'a', {'b': 2.5}]}", "{'id': '12', 'v': {'k': [true]}}",
                  "{'id': '13', 'v': '13', 'name': 'x1'}", "{'id': '14', 'v': ''}", "{'id': '15', 'a.b': 'x'}",
                  "{'id': '16', 'v': '\xc3\xa9t\xc3\xa9', 'name': '\xc3\xa9t\xc3\xa9'}"})
                QCOMPARE(api.postRecord("forms", j(r)).status, 201);
        }
        const Answer a = api.get("/database.php?path=forms/get/" + query.toStdString());
        QCOMPARE(a.status, 200);
        QCOMPARE(names(a.body, "id").join(u','), ids);
        // The expected total comes from the list of ids: "1,8,13" has two commas and so three ids,
        // and an empty list counts as 0. The same query has to agree with itself in get and in
        // count.
        QCOMPARE_JSON(api.get("/database.php?path=forms/count/" + query.toStdString()).body,
                      (Json{{"total", ids.isEmpty() ? 0 : ids.count(u',') + 1}}));
    }

    // Each row is wrong in one respect, so that the status can only come from that.
    void refusalsAreJsonErrors_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("table name") << "GET"
                                    << "/database.php?path=us-ers/get/" << QByteArray() << 400;
        // The %27 is decoded to a quote before the table name is checked.
        QTest::newRow("table name with a quote") << "GET"
                                                 << "/database.php?path=users%27--/get/" << QByteArray() << 400;
        QTest::newRow("unknown operation") << "GET"
                                           << "/database.php?path=users/drop/" << QByteArray() << 400;
        QTest::newRow("no path") << "GET"
                                 << "/database.php" << QByteArray() << 400;
        QTest::newRow("id not digits") << "GET"
                                       << "/database.php?path=users/get/4x" << QByteArray() << 400;
        // Twenty digits, more than a signed 64-bit integer holds, so the id cannot be stored as a
        // number. It has to be refused and not cut down to some other id.
        QTest::newRow("id too large") << "GET"
                                      << "/database.php?path=users/get/99999999999999999999" << QByteArray() << 400;
        QTest::newRow("malformed json") << "POST"
                                        << "/database.php?path=users/post/" << QByteArray("{\"id\":") << 400;
        QTest::newRow("record not an object") << "POST"
                                              << "/database.php?path=users/post/" << QByteArray("[1]") << 400;
        QTest::newRow("record without id") << "POST"
                                           << "/database.php?path=expenses/post/" << QByteArray("{\"a\":1}") << 400;
        QTest::newRow("put without id") << "POST"
                                        << "/database.php?path=users/put/" << QByteArray("{\"a\":1}") << 400;
        QTest::newRow("bad limit") << "GET"
                                   << "/database.php?path=users/get/&limit=-1" << QByteArray() << 400;
        // Operation and record are both in order here; only the method does not belong to a post,
        // hence 405 and not 400.
        QTest::newRow("post by PATCH") << "PATCH"
                                       << "/database.php?path=users/post/" << QByteArray("{\"id\":\"1\"}") << 405;
        // Well-formed JSON, but 200,000 lists deep. A parser or a destructor that recurses once
        // for each level could run out of stack, so this must be turned away and not merely fail.
        QTest::newRow("nested far too deep")
            << "POST"
            << "/database.php?path=users/post/"
            << "{\"id\":\"1\",\"x\":" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}" << 400;
        QTest::newRow("nested deeper than a record")
            << "PATCH"
            << "/database.php?path=users/patch/1"
            << "{\"x\":" + QByteArray(65, '{') + QByteArray(65, '}') + "}" << 400;
        QTest::newRow("invalid UTF-8") << "POST"
                                       << "/database.php?path=users/post/"
                                       << QByteArray("{\"id\":\"1\",\"n\":\"\xff\xfe\"}") << 400;
        // A NUL would end the name early in code that works with C strings, and the filter would
        // then ask about another member.
        QTest::newRow("NUL in a filter name") << "GET"
                                              << "/database.php?path=users/get/&em%00ail=x" << QByteArray() << 400;
        // The largest signed 64-bit value is accepted as a limit in filtersPagingAndCount. This
        // one no longer fits and is refused, not clamped.
        QTest::newRow("huge limit") << "GET"
                                    << "/database.php?path=users/get/&limit=99999999999999999999" << QByteArray()
                                    << 400;
        QTest::newRow("unknown endpoint") << "GET"
                                          << "/other.php" << QByteArray() << 404;
        QTest::newRow("mail: malformed") << "POST"
                                         << "/mail.php" << QByteArray("nope") << 400;
        // Everything is given but the `body` member.
        QTest::newRow("mail: a field missing")
            << "POST"
            << "/mail.php" << QByteArray("{\"to\":\"a@b.org\",\"from\":\"no-reply@tolvane.test\",\"subject\":\"s\"}")
            << 400;
    }

    void refusalsAreJsonErrors() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        BackendServer &server = shared();
        Api api(server);
        const std::string p = path.toStdString(), b = body.toStdString();
        // Only the three methods used in the table are handled; any other word in a row would be
        // sent as PATCH.
        const Answer a = method == "GET" ? api.get(p) : method == "POST" ? api.post(p, b) : api.patch(p, b);
        QVERIFY2(isError(a, status), a.body.dump().c_str());
        QCOMPARE(a.status, status);
        QVERIFY(api.get("/database.php?path=users/get/").status == 200); // still serving
    }

    // The limit is 10 MB of 1024 times 1024 bytes. The first body has that many letters plus the
    // JSON around them and so lies just above; the second, with 9 MB, must still be stored.
    void bodiesOverTenMegabytesAreRefused() {
        Server server;
        Api api(server);
        const std::string big = "{\"id\":\"1\",\"x\":\"" + std::string(10 * 1024 * 1024, 'a') + "\"}";
        const Answer a = api.post("/database.php?path=users/post/", big);
        QCOMPARE(a.status, 413);
        QVERIFY(a.body.contains("error"));
        const std::string fits = "{\"id\":\"1\",\"x\":\"" + std::string(9 * 1024 * 1024, 'a') + "\"}";
        QCOMPARE(api.post("/database.php?path=users/post/", fits).status, 201);
    }

    // These are whole requests, written byte by byte. Those without an Authorization header still
    // expect 400, 414 or 431 and not 401: the form of a request is judged before its token.
    void requestsTheHttpLayerRefuses_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("not HTTP") << QByteArray("HELLO THERE\r\n\r\n") << 400;
        QTest::newRow("content length not a number")
            << QByteArray("POST /database.php?path=users/post/ HTTP/1.1\r\nHost: x\r\nContent-Length: ten\r\n\r\n")
            << 400;
        // The announced length is 10 times 1024 times 1024 plus 1. The body never comes, so a
        // server that waited for it before refusing would leave the connection hanging.
        QTest::newRow("a body announced over 10 MB, never sent")
            << QByteArray("POST /database.php?path=users/post/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer TOKEN\r\n"
                          "Content-Length: 10485761\r\n\r\n")
            << 413;
        // A00000 in hexadecimal is 10,485,760, exactly the limit, and the next chunk adds one
        // byte. There is no announced length to go by, so the server has to add up the chunks as
        // they come.
        QTest::newRow("chunks adding up to over 10 MB")
            << "POST /database.php?path=users/post/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer TOKEN\r\n"
               "Transfer-Encoding: chunked\r\n\r\n" +
                   QByteArray("A00000\r\n") + QByteArray(0xA00000, 'a') + "\r\n1\r\na\r\n0\r\n\r\n"
            << 413;
        // The address alone has over 9,000 bytes against a limit of 8,192. It is told apart from
        // the next row by its own status, 414.
        QTest::newRow("target over 8 KB")
            << "GET /database.php?path=users/get/&email=" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n"
            << 414;
        // One header of 70,000 bytes is more than 65,536 for the whole head, while the request
        // line is short.
        QTest::newRow("head over 64 KB") << "GET /database.php HTTP/1.1\r\nX-Big: " + QByteArray(70000, 'a') +
                                                "\r\n\r\n"
                                         << 431;
    }

    // Requests that cannot be read still get a JSON error, and the connection is closed after it.
    void requestsTheHttpLayerRefuses() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        BackendServer &server = shared();
        // The token is put in only now, since the `_data` function runs without it. If the server
        // failed to close, this call would wait its full 20 seconds and the check on
        // `closedByServer` would then fail.
        const Exchange e = exchange(server.port(), request.replace("TOKEN", server.token().toUtf8()));
        QVERIFY2(isError(firstAnswer(e.received), status), e.received.left(300).constData());
        QVERIFY(e.closedByServer);
        QCOMPARE(Api(server).get("/database.php?path=users/get/").status, 200); // still serving
    }

    // Covers how a connection lives: requests sent in one go, the close after a set number,
    // HTTP/1.0, and a body held back until the server asks for it.
    void connectionsCarryManyRequests() {
        // Two requests to a connection is few enough to reach the close with three short requests.
        Server server({QStringLiteral("--keep-alive"), QStringLiteral("2")});
        const QByteArray auth = "Authorization: Bearer " + server.token().toUtf8() + "\r\n";
        const QByteArray get = "GET /database.php?path=users/get/ HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n";
        const QByteArray refused = "GET /database.php?path=us-ers/get/ HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n";

        // Requests sent back to back are answered in order; after its second request the
        // connection is closed, and the third is not served.
        Exchange e = exchange(server.port(), refused + get + get);
        // Status lines are counted, one to an answer. A third would mean that the request after
        // the limit was served as well.
        QCOMPARE(e.received.count("HTTP/1.1 "), 2);
        // The first request is refused for its table name, yet the second is answered on the same
        // connection. An error in what is asked does not cost the client its connection, whereas a
        // request that cannot be read does.
        QVERIFY(isError(firstAnswer(e.received), 400));
        // The search starts at 1 to pass over the first status line, which stands at 0.
        const QByteArray second = e.received.mid(e.received.indexOf("HTTP/1.1 ", 1));
        QCOMPARE(firstAnswer(second).status, 200);
        QVERIFY(second.toLower().contains("connection: close"));
        QVERIFY(e.closedByServer);

        // HTTP/1.0: answered in kind and closed.
        e = exchange(server.port(), "GET /database.php?path=users/get/ HTTP/1.0\r\n" + auth + "\r\n");
        QVERIFY2(e.received.startsWith("HTTP/1.0 200"), e.received.left(100).constData());
        QVERIFY(e.closedByServer);

        // A client that waits for leave before sending its body (Expect: 100-continue) gets it.
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(server.port()));
        QVERIFY(s.waitForConnected(5000));
        const QByteArray record = R"({"id":"5","name":"Amina"})";
        // Only the head is sent. The body follows after the interim answer, so a server that waits
        // for the body first would make the next wait run out.
        s.write("POST /database.php?path=users/post/ HTTP/1.1\r\nHost: x\r\n" + auth +
                "Expect: 100-continue\r\nConnection: close\r\nContent-Length: " + QByteArray::number(record.size()) +
                "\r\n\r\n");
        QVERIFY(s.waitForReadyRead(10000));
        // Reading the interim answer here takes it out of the stream, and firstAnswer() below then
        // begins at the real one.
        QVERIFY(s.readAll().startsWith("HTTP/1.1 100 Continue"));
        s.write(record);
        QByteArray rest;
        // Because of `Connection: close` this ends when the server hangs up; otherwise it would
        // end after ten seconds of silence.
        while (s.waitForReadyRead(10000))
            rest += s.readAll();
        QCOMPARE(firstAnswer(rest).status, 201);
        QCOMPARE_JSON(Api(server).get("/database.php?path=users/get/5").body, j("{'id': '5', 'name': 'Amina'}"));
    }

    // Mail waits on its relay off the thread that serves the records: with one such thread, a
    // relay that never answers holds up no other request.
    void aSilentMailRelayHoldsUpNothingElse() {
        // A listening socket that accepts connections and never says a word. An SMTP client waits
        // for the greeting of its server, so the mail stays stuck right at the start.
        QTcpServer relay;
        QVERIFY(relay.listen(QHostAddress::LocalHost));
        Server server({QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("--smtp-url"),
                       QStringLiteral("smtp://127.0.0.1:%1").arg(relay.serverPort())});
        const QByteArray auth = "Authorization: Bearer " + server.token().toUtf8() + "\r\n";
        Json m = Json::object();
        m["to"] = "amina@example.org";
        m["from"] = server.sender().toStdString();
        m["subject"] = "email verification";
        m["body"] = "code";
        const QByteArray mail = QByteArray::fromStdString(m.dump());

        QTcpSocket mailClient;
        mailClient.connectToHost(QHostAddress::LocalHost, quint16(server.port()));
        QVERIFY(mailClient.waitForConnected(5000));
        mailClient.write("POST /mail.php HTTP/1.1\r\nHost: x\r\n" + auth +
                         "Connection: close\r\nContent-Length: " + QByteArray::number(mail.size()) + "\r\n\r\n" + mail);
        // The test runs no event loop, so the socket writes only inside its wait functions.
        // Without this call the request might never leave.
        QVERIFY(mailClient.waitForBytesWritten(5000));
        // The order matters: the other request has to go out when the mail is known to be under
        // way, or the test would pass without showing anything.
        QVERIFY(relay.waitForNewConnection(20000)); // the server is talking to the relay now
        QTcpSocket *held = relay.nextPendingConnection();

        // Asks for the close so that exchange() returns with the answer and does not sit out its
        // wait.
        const Exchange e = exchange(server.port(), "GET /database.php?path=users/get/ HTTP/1.1\r\nHost: x\r\n" + auth +
                                                       "Connection: close\r\n\r\n");
        QCOMPARE(firstAnswer(e.received).status, 200);
        // A wait of zero only lets the socket take in what has already arrived. Without it,
        // bytesAvailable() would report 0 even if an answer had come.
        mailClient.waitForReadyRead(0);
        QCOMPARE(mailClient.bytesAvailable(), 0); // the mail is still waiting

        // The mail request was open all this time and now gets its own answer, 502, because the
        // fault lies with the relay behind the server.
        delete held; // the relay hangs up: the mail fails, and says so
        QByteArray answer;
        while (mailClient.waitForReadyRead(20000))
            answer += mailClient.readAll();
        QVERIFY2(isError(firstAnswer(answer), 502), answer.constData());
    }

    void mailGoesToTheOutboxFromTheSenderOnly() {
        Server server;
        Api api(server);
        // Builds the request with a fixed subject and text, so that the cases differ in recipient
        // and sender alone.
        auto mail = [&](const QString &to, const QString &from) {
            Json m = Json::object();
            m["to"] = to.toStdString();
            m["from"] = from.toStdString();
            m["subject"] = "email verification";
            m["body"] = "you code is 123456 please don't share with others";
            return api.post("/mail.php", m.dump());
        };
        // Well formed but from an address other than the configured sender, so it is forbidden,
        // where the two malformed recipients below are bad requests.
        QVERIFY(isError(mail(QStringLiteral("a@example.org"), QStringLiteral("someone@else.org")), 403));
        // The line break would start a header of its own in the message and add a hidden
        // recipient.
        QVERIFY(isError(mail(QStringLiteral("a@example.org\r\nBcc: b@example.org"), server.sender()), 400));
        // One message goes to one recipient; a list is not split up.
        QVERIFY(isError(mail(QStringLiteral("a@example.org, b@example.org"), server.sender()), 400));
        // None of the refused mails may have been written before it was refused.
        QCOMPARE(QDir(server.outboxDir()).entryList(QDir::Files).size(), 0);
        QCOMPARE(mail(QStringLiteral("amina@example.org"), server.sender()).status, 200);
        const QStringList files = QDir(server.outboxDir()).entryList({QStringLiteral("*.eml")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString eml = QString::fromUtf8(test::readFile(QDir(server.outboxDir()).filePath(files[0])));
        QVERIFY(eml.contains(QStringLiteral("\r\nTo: amina@example.org\r\n")));
        QVERIFY(eml.contains(QStringLiteral("\r\nFrom: no-reply@tolvane.test\r\n")));
        QVERIFY(eml.contains(QStringLiteral("\r\nSubject: email verification\r\n")));
        QVERIFY(eml.endsWith(QStringLiteral("\r\n\r\nyou code is 123456 please don't share with others\r\n")));
        // Reading and writing for the owner and nothing for anyone else. Qt reports the rights of
        // the owner and those of the current user separately, and as the test owns the file both
        // sets appear.
        QVERIFY(QFileInfo(QDir(server.outboxDir()).filePath(files[0])).permissions() ==
                (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser));
        QVERIFY(!server.errorOutput().contains(QStringLiteral("123456"))); // bodies are never logged
    }

    // Both commands work on the store of a server that is running, and the server must show the
    // result without being restarted.
    void setRoleAndImportWorkOnTheStore() {
        Server server;
        Api api(server);
        api.postRecord("users", j("{'id': '1', 'email': 'boss@x.org', 'role': 'user', 'name': 'b'}"));
        QString out;
        // The address is given in capitals while the record has it in small letters: the command
        // finds accounts without regard to case.
        QCOMPARE(BackendServer::run({QStringLiteral("set-role"), server.dataDir(), QStringLiteral("BOSS@x.org"),
                                     QStringLiteral("admin")},
                                    &out),
                 0);
        // Only the role has changed; the other members and their order are as before.
        QCOMPARE_JSON(api.get("/database.php?path=users/get/1").body,
                      j("{'id': '1', 'email': 'boss@x.org', 'role': 'admin', 'name': 'b'}"));
        QVERIFY(BackendServer::run({QStringLiteral("set-role"), server.dataDir(), QStringLiteral("nobody@x.org"),
                                    QStringLiteral("admin")},
                                   &out) != 0);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("t.json"));
        test::writeFile(file,
                        R"([{"id":"1","status":"verified","amount":25},{"id":"2","status":"APPROVED","amount":"25"}])");
        QCOMPARE(BackendServer::run({QStringLiteral("import"), server.dataDir(), QStringLiteral("transactions"), file},
                                    &out),
                 0);
        QCOMPARE(api.get("/database.php?path=transactions/get/").body.size(), 2u);
        // All or nothing: a duplicate id adds none of the file.
        test::writeFile(file, R"([{"id":"3"},{"id":"1"}])");
        // Record 3 comes first in the file and would be fine by itself. It is the duplicate after
        // it that makes the whole import fail, so finding no record 3 shows that what was already
        // added was taken back.
        QVERIFY(BackendServer::run({QStringLiteral("import"), server.dataDir(), QStringLiteral("transactions"), file},
                                   &out) != 0);
        QVERIFY(api.get("/database.php?path=transactions/get/3").body.is_null());
    }

    // The rights of a session, role by table by operation, and what the replies leave out.
    // Rows run in order on one set of records; each changes nothing a later row reads.
    void rightsOfSessions_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path"); // after /database.php?path=
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("lock"); // X-Lock-Password, when not empty
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("ids");         // the ids listed, in order ("-": not checked)
        QTest::addColumn<int>("total");           // of a count (-1: not checked)
        QTest::addColumn<QStringList>("lacking"); // members no record of the reply may carry
        QTest::addColumn<QString>("having");      // members the reply must carry with these values
        // A well-formed digest, so that the rows which send a password are refused for who sends
        // it and not for its form.
        const QString sha = BackendServer::sha(QStringLiteral("new-pass"));
        const QStringList none;
        // Puts the arguments in an order in which the rarely used ones come last and can be left
        // out. The defaults mean "not checked", except for `lock`, where the empty text means that
        // no header is sent.
        auto row = [&](const char *name, const char *role, const char *method, const char *path, const QString &body,
                       int status, const QString &ids = QStringLiteral("-"), int total = -1,
                       const QStringList &lacking = {}, const QString &having = {}, const QString &lock = {}) {
            QTest::newRow(name) << role << method << path << body << lock << status << ids << total << lacking
                                << having;
        };
        // The password may not be in a reply to anyone, not even to the owner of the record or to
        // an administrator.
        const QStringList secrets{QStringLiteral("password")};
        // What an ordinary user is not shown about an agent, beyond the password that is withheld
        // from all.
        const QStringList agentView{QStringLiteral("password"), QStringLiteral("api_key"), QStringLiteral("devices")};

        // An ordinary user and users.
        row("user: own record", "user", "GET", "users/get/10002", {}, 200, "-", -1, secrets,
            "{'id': '10002', 'api_key': 'amina-key', 'role': 'user'}");
        row("user: another user's record", "user", "GET", "users/get/10003", {}, 403);
        row("user: list gives active agents only", "user", "GET", "users/get/", {}, 200, "10003", -1, agentView);
        // The query asks for administrators and inactive accounts and still gets just the active
        // agent, so the server's own restriction replaces or overrides these filters.
        row("user: list filters cannot widen it", "user", "GET", "users/get/&role=admin&status=inactive", {}, 200,
            "10003", -1, agentView);
        // The count follows the same restriction as the list. Otherwise it would tell a user how
        // many accounts there are.
        row("user: count of agents", "user", "GET", "users/count/&role=user", {}, 200, "-", 1);
        row("user: add a user", "user", "POST", "users/post/", "{\"id\":\"10030\"}", 403);
        row("user: rename self", "user", "PATCH", "users/patch/10002", "{\"name\":\"Amina Y\"}", 200, "-", -1, secrets,
            "{'name': 'Amina Y', 'api_key': 'amina-key'}");
        // An app may send the whole record back. Protected members are accepted as long as their
        // values are the stored ones; the rows that follow change them and are refused.
        row("user: own record sent back unchanged", "user", "PATCH", "users/patch/10002",
            "{\"id\":\"10002\",\"email\":\"amina@x.org\",\"role\":\"user\",\"name\":\"Amina Y\"}", 200);
        row("user: make self admin", "user", "PATCH", "users/patch/10002", "{\"role\":\"admin\"}", 403);
        row("user: change own e-mail", "user", "PATCH", "users/patch/10002", "{\"email\":\"other@x.org\"}", 403);
        row("user: change own id", "user", "PATCH", "users/patch/10002", "{\"id\":\"10099\"}", 403);
        // The password has a route of its own that asks for the current one. Through the record
        // that proof would be missing.
        row("user: password through the record", "user", "PATCH", "users/patch/10002", "{\"password\":\"" + sha + "\"}",
            403);
        row("user: change another user", "user", "PATCH", "users/patch/10003", "{\"name\":\"x\"}", 403);
        row("user: put on another user", "user", "POST", "users/put/10003", "{\"name\":\"x\"}", 403);
        row("user: delete self", "user", "GET", "users/delete/10002", {}, 403);

        // An ordinary user and questionnaires.
        row("user: read a questionnaire, no lock password", "user", "GET", "questionnaires/get/500", {}, 200, "-", -1,
            none, "{'name': 'Locked', 'password': ''}");
        // A questionnaire can be read by someone who has its id, but the ids cannot be listed or,
        // in the next row, counted.
        row("user: list questionnaires", "user", "GET", "questionnaires/get/", {}, 403);
        row("user: count questionnaires", "user", "GET", "questionnaires/count/", {}, 403);
        row("user: publish one, its lock kept apart", "user", "POST", "questionnaires/post/",
            "{\"id\":\"510\",\"name\":\"New\",\"password\":\"secret\",\"respondents\":[]}", 201, "-", -1, none,
            "{'password': ''}");
        // Name and password are sent with the values they already have, and `status` is really
        // changed. The three rows after this one change a name, the respondents and the lock, and
        // are each refused.
        row("user: patch an open one", "user", "PATCH", "questionnaires/patch/501",
            "{\"status\":\"published\",\"name\":\"Open\",\"password\":\"\"}", 200);
        row("user: rename one", "user", "PATCH", "questionnaires/patch/501", "{\"name\":\"Other\"}", 403);
        row("user: change respondents", "user", "PATCH", "questionnaires/patch/501", "{\"respondents\":[\"x\"]}", 403);
        row("user: set a lock by patch", "user", "PATCH", "questionnaires/patch/501", "{\"password\":\"mine\"}", 403);
        row("user: locked, no lock password", "user", "PATCH", "questionnaires/patch/500", "{\"status\":\"on\"}", 403,
            "-", -1, none, "{'error': 'Wrong password!'}");
        row("user: locked, wrong lock password", "user", "PATCH", "questionnaires/patch/500", "{\"status\":\"on\"}",
            403, "-", -1, none, "{'error': 'Wrong password!'}", QStringLiteral("nope"));
        // The respondents are sent back as they were created, so with the right lock password the
        // change of `status` goes through. The reply blanks the lock.
        row("user: locked, the lock password", "user", "PATCH", "questionnaires/patch/500",
            "{\"status\":\"on\",\"respondents\":[\"r1\"]}", 200, "-", -1, none, "{'password': '', 'status': 'on'}",
            QStringLiteral("lock"));
        // The lock password in the body equals the current lock, so it counts as unchanged.
        row("user: locked, the lock password sent back", "user", "PATCH", "questionnaires/patch/500",
            "{\"password\":\"lock\"}", 200, "-", -1, none, "{'password': ''}", QStringLiteral("lock"));
        row("user: delete a questionnaire", "user", "GET", "questionnaires/delete/501", {}, 403);

        // An ordinary user, transactions, expenses and the rest.
        row("user: a transaction by id", "user", "GET", "transactions/get/900", {}, 403);
        // Transaction 901 belongs to the agent and is missing. Reading 900 by its id was refused
        // in the row before, so the list is the only way for a user to see his transactions.
        row("user: own transactions", "user", "GET", "transactions/get/", {}, 200, "900,902");
        // Asking for another's transactions is no error, but the answer is the user's own. The
        // count after it holds to the same rule.
        row("user: another's transactions asked for", "user", "GET", "transactions/get/&userId=10003", {}, 200,
            "900,902");
        row("user: count of transactions", "user", "GET", "transactions/count/&userId=10003", {}, 200, "-", 2);
        row("user: add a transaction", "user", "POST", "transactions/post/", "{\"id\":\"930\",\"userId\":\"10002\"}",
            403);
        row("user: change a transaction", "user", "PATCH", "transactions/patch/900", "{\"amount\":1}", 403);
        row("user: delete a transaction", "user", "GET", "transactions/delete/900", {}, 403);
        row("user: read an expense", "user", "GET", "expenses/get/950", {}, 403);
        row("user: list expenses", "user", "GET", "expenses/get/", {}, 403);
        row("user: add an expense", "user", "POST", "expenses/post/", "{\"id\":\"961\"}", 403);
        row("user: another table", "user", "GET", "settings/get/", {}, 403);

        // An administrator.
        row("admin: another user's record, no api_key", "admin", "GET", "users/get/10003", {}, 200, "-", -1,
            {QStringLiteral("password"), QStringLiteral("api_key")}, "{'devices': ['phone']}");
        row("admin: own record", "admin", "GET", "users/get/10001", {}, 200, "-", -1, secrets,
            "{'api_key': 'boss-key', 'role': 'admin'}");
        // Has to stay before the next row, which adds account 10010 for good.
        row("admin: every user", "admin", "GET", "users/get/", {}, 200, "10001,10002,10003,10004", -1, secrets);
        row("admin: add a user", "admin", "POST", "users/post/", "{\"id\":\"10010\",\"email\":\"new@x.org\"}", 201);
        // Not even an administrator sets a password through a record, for a new account or,
        // further down, for an existing one.
        row("admin: add a user with a password", "admin", "POST", "users/post/",
            "{\"id\":\"10011\",\"password\":\"" + sha + "\"}", 403);
        row("admin: change a user", "admin", "PATCH", "users/patch/10003", "{\"name\":\"Bob\"}", 200, "-", -1,
            {QStringLiteral("api_key")}, "{'name': 'Bob'}");
        row("admin: a password through the record", "admin", "PATCH", "users/patch/10003",
            "{\"password\":\"" + sha + "\"}", 403);
        // Account 10020 is not part of the fixture: the test adds it just before it sends a delete
        // that should succeed. The deletes of 920 and 970 work alike.
        row("admin: delete a user", "admin", "GET", "users/delete/10020", {}, 200);
        row("admin: a transaction", "admin", "GET", "transactions/get/901", {}, 200);
        // Has to come before the row that adds transaction 910. The one the ordinary user tried to
        // add, 930, was refused and so is not here.
        row("admin: every transaction", "admin", "GET", "transactions/get/", {}, 200, "900,901,902");
        row("admin: add a transaction", "admin", "POST", "transactions/post/", "{\"id\":\"910\"}", 201);
        row("admin: change a transaction", "admin", "PATCH", "transactions/patch/901", "{\"status\":\"verified\"}",
            200);
        row("admin: delete a transaction", "admin", "GET", "transactions/delete/920", {}, 200);
        row("admin: an expense", "admin", "GET", "expenses/get/950", {}, 200);
        // One expense, 950. The next row adds another, so the order of the two matters.
        row("admin: expenses", "admin", "GET", "expenses/count/", {}, 200, "-", 1);
        row("admin: add an expense", "admin", "POST", "expenses/post/", "{\"id\":\"960\"}", 201);
        row("admin: change an expense", "admin", "POST", "expenses/put/950", "{\"name\":\"gas\"}", 200);
        row("admin: delete an expense", "admin", "GET", "expenses/delete/970", {}, 200);
        row("admin: read a questionnaire", "admin", "GET", "questionnaires/get/500", {}, 200, "-", -1, none,
            "{'password': ''}");
        row("admin: list questionnaires", "admin", "GET", "questionnaires/get/", {}, 403);
        row("admin: publish a questionnaire", "admin", "POST", "questionnaires/post/",
            "{\"id\":\"520\",\"name\":\"A\"}", 201);
        // The lock binds an administrator as well; the role does not stand in for the lock
        // password.
        row("admin: locked, no lock password", "admin", "PATCH", "questionnaires/patch/500", "{\"status\":\"x\"}", 403);
        row("admin: delete a questionnaire", "admin", "GET", "questionnaires/delete/501", {}, 403);
        row("admin: another table", "admin", "GET", "settings/get/", {}, 403);
    }

    void rightsOfSessions() {
        QFETCH(QString, role);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, lock);
        QFETCH(int, status);
        QFETCH(QString, ids);
        QFETCH(int, total);
        QFETCH(QStringList, lacking);
        QFETCH(QString, having);
        RightsWorld &w = rights();
        const std::string target = "/database.php?path=" + path.toStdString();
        // The record is made with the API token, outside the rights under test. Refused deletes
        // aim at records of the fixture, which must survive them.
        if (path.contains(QStringLiteral("/delete/")) && status == 200) { // something to delete
            // "users/delete/10020" gives "users" as its first part and "10020" as everything from
            // the third part on.
            const QString table = path.section(u'/', 0, 0), id = path.section(u'/', 2);
            QCOMPARE(Api(w.server).postRecord(table.toStdString(), Json{{"id", id.toStdString()}}).status, 201);
        }
        // Any role other than "user" gets the administrator's session, so a misspelled role in a
        // row would test the wrong rights.
        Api api(w.server, role == "user" ? w.user : w.admin);
        const Answer a = api.send(method, target, body.toStdString(), lock.toStdString());
        QVERIFY2(a.status == status, (std::to_string(a.status) + " " + a.body.dump()).c_str());
        if (status >= 400) QVERIFY(isError(a, status));
        // A single record is treated as a list of one, so the check for members that must be
        // lacking covers both kinds of reply.
        const Json records = a.body.is_array() ? a.body : Json::array({a.body});
        for (const auto &r : records)
            for (const QString &member : lacking)
                QVERIFY2(!r.contains(member.toStdString()), (member.toStdString() + " in " + r.dump()).c_str());
        if (ids != "-") QCOMPARE(names(a.body, "id").join(u','), ids);
        if (total >= 0) QCOMPARE_JSON(a.body, (Json{{"total", total}}));
        const Json expected = having.isEmpty() ? Json::object() : j(having.toUtf8().constData());
        // A member that is missing reads as null and fails the comparison. Rows without
        // expectations loop over nothing, which also keeps value() from being called on replies
        // that are lists.
        for (const auto &[member, value] : expected.items())
            QCOMPARE_JSON(a.body.value(member, Json()), value);
    }

    // Tried with the administrator's session, the strongest there is, so the refusal goes for the
    // kind of credential. The same message is accepted with the API token.
    void aSessionMayNotSendMail() {
        RightsWorld &w = rights();
        Json m = Json::object();
        m["to"] = "amina@example.org";
        m["from"] = w.server.sender().toStdString();
        m["subject"] = "s";
        m["body"] = "b";
        QVERIFY(isError(Api(w.server, w.admin).post("/mail.php", m.dump()), 403));
        QCOMPARE(Api(w.server).post("/mail.php", m.dump()).status, 200);
    }

    void signupLoginLogoutAndPasswordChange() {
        Server server;
        // An empty token and not a missing one: sign-up and login have to work for a client that
        // has no credential yet.
        Api anyone(server, QStringLiteral(""));
        Answer a = anyone.post("/auth/signup", signupRecord("12345", " Amina@X.org ", QStringLiteral("pw1")).dump());
        QCOMPARE(a.status, 201);
        const Json user = a.body["user"];
        QCOMPARE(text(user["role"]), std::string("user"));
        QCOMPARE(text(user["status"]), std::string("active"));
        // The server draws the id (the one sent is not taken) and keeps the address in its normal form.
        const std::string id = text(user["id"]);
        // Six digits, the first not a zero. The id that was sent has five, so this pattern could
        // not match it.
        QVERIFY(QRegularExpression(QStringLiteral("^[1-9][0-9]{5}$")).match(QString::fromStdString(id)).hasMatch());
        QCOMPARE(text(user["email"]), std::string("amina@x.org"));
        QVERIFY(!user.contains("password"));
        const QString first = QString::fromStdString(a.body["session"].get<std::string>());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(first).hasMatch());
        // Read with the API token, which sees the most, so the password is not in the stored
        // record's public form at all.
        QVERIFY(!Api(server).get("/database.php?path=users/get/" + id).body.contains("password"));

        // Refusals of a sign-up.
        auto signup = [&](const Json &record) { return anyone.post("/auth/signup", record.dump()); };
        // Differs from the account above only in the case of the domain. `field` tells the sign-up
        // form which entry to mark.
        a = signup(signupRecord("12346", "amina@x.ORG", QStringLiteral("pw")));
        QVERIFY(isError(a, 409));
        QCOMPARE(text(a.body["field"]), std::string("email"));
        QCOMPARE(text(a.body["error"]), std::string("the email is already used"));
        QVERIFY(isError(signup(signupRecord("12347", "not an address", QStringLiteral("pw"))), 400));
        Json clear = signupRecord("12348", "c@x.org", QStringLiteral("pw"));
        // The clear text in place of the digest. The server refuses it and does not digest it
        // itself, as such a password would not match at login.
        clear["password"] = "pw";
        QVERIFY(isError(signup(clear), 400));
        QVERIFY(isError(anyone.get("/auth/signup"), 405));

        // Login.
        auto login = [&](const char *email, const char *password) {
            return anyone.post("/auth/login", loginBody(email, QString::fromLatin1(password)).dump());
        };
        a = login("amina@x.org", "wrong");
        QVERIFY(isError(a, 401));
        QCOMPARE(text(a.body["error"]), std::string("Incorrect email or password"));
        // The same words as for a wrong password, so that the reply does not tell whether an
        // address has an account.
        QCOMPARE(text(login("nobody@x.org", "pw1").body["error"]), std::string("Incorrect email or password"));
        a = login("AMINA@x.org ", "pw1");
        QCOMPARE(a.status, 200);
        QVERIFY(!a.body["user"].contains("password"));
        const QString second = QString::fromStdString(a.body["session"].get<std::string>());
        QVERIFY(second != first);

        // Logout revokes that session only.
        Api s1(server, first), s2(server, second);
        // Both sessions are open at the same time; a second login does not end the first.
        QCOMPARE(s1.get("/database.php?path=users/get/" + id).status, 200);
        QCOMPARE_JSON(s1.post("/auth/logout", "{}").body, j("{'status': 'logged out'}"));
        QVERIFY(isError(s1.get("/database.php?path=users/get/" + id), 401));
        // The session is gone, so even a second logout is refused as unauthenticated.
        QVERIFY(isError(s1.post("/auth/logout", "{}"), 401));
        QCOMPARE(s2.get("/database.php?path=users/get/" + id).status, 200);

        // A password change revokes every session and hands out a new one.
        const QString third = server.login(QStringLiteral("amina@x.org"), QStringLiteral("pw1"));
        QVERIFY(!third.isEmpty());
        const std::string pw1 = BackendServer::sha(QStringLiteral("pw1")).toStdString();
        const std::string pw2 = BackendServer::sha(QStringLiteral("pw2")).toStdString();
        // The current password is right here. Only the new one is at fault, as it is not a digest,
        // hence 400 and not 403.
        QVERIFY(isError(s2.post("/auth/password", Json{{"current", pw1}, {"password", "short"}}.dump()), 400));
        // The session alone changes nothing: the current password must come with it.
        for (const Json &current : {Json(), Json(""), Json(pw2), Json(42)}) {
            Json body{{"password", pw2}};
            // A null in the list stands for leaving the member out altogether. The cases are thus
            // missing, empty, wrong and not even text, and the server must treat all four alike.
            if (!current.is_null()) body["current"] = current;
            a = s2.post("/auth/password", body.dump());
            QVERIFY(isError(a, 403));
            QCOMPARE(text(a.body["error"]), std::string("Incorrect password"));
        }
        // None of the refused attempts changed the password.
        QVERIFY(server.login(QStringLiteral("amina@x.org"), QStringLiteral("pw2")).isEmpty());
        QCOMPARE(s2.get("/database.php?path=users/get/" + id).status, 200); // its session stays
        a = s2.post("/auth/password", Json{{"current", pw1}, {"password", pw2}}.dump());
        QCOMPARE(a.status, 200);
        // The new session lets the client that made the change go on working, while `s2`, which it
        // used for the change, and `third` are both dead.
        Api s4(server, QString::fromStdString(a.body["session"].get<std::string>()));
        QCOMPARE(s4.get("/database.php?path=users/get/" + id).status, 200);
        QVERIFY(isError(s2.get("/database.php?path=users/get/" + id), 401));
        QVERIFY(isError(Api(server, third).get("/database.php?path=users/get/" + id), 401));
        QVERIFY(server.login(QStringLiteral("amina@x.org"), QStringLiteral("pw1")).isEmpty());
        QVERIFY(!server.login(QStringLiteral("amina@x.org"), QStringLiteral("pw2")).isEmpty());
        QVERIFY(isError(anyone.post("/auth/password", "{}"), 401));
        QVERIFY(isError(Api(server).post("/auth/password", "{}"), 401)); // the API token is no session
        // Not only clear text matters here: the digest is what a client logs in with, so it must
        // not show up in the log either.
        QVERIFY(!server.errorOutput().contains(BackendServer::sha(QStringLiteral("pw2"))));
    }

    // The lock route: sets, changes and removes a questionnaire's lock, the current password
    // being the proof where there is one; `locked` follows, and a publication no longer sets it.
    void questionnaireLockRoute() {
        Server server;
        const QString session =
            server.signUp(QStringLiteral("amina@x.org"), QStringLiteral("pw"), QStringLiteral("42"));
        Api user(server, session), token(server);
        QCOMPARE(token.postRecord("questionnaires", j("{'id': '700', 'name': 'Q', 'locked': 'false', 'password': ''}"))
                     .status,
                 201);
        // Takes the client as an argument because the same request is allowed to a session with
        // proof and to the API token without it.
        auto lock = [&](Api &api, const Json &body) {
            return api.post("/database.php?path=questionnaires/lock/700", body.dump());
        };
        // Tries a password against the lock without changing anything, so it can be asked between
        // the steps.
        auto opens = [&](const std::string &password) {
            return user.post("/database.php?path=questionnaires/check-lock/700", Json{{"password", password}}.dump())
                       .status == 200;
        };
        auto locked = [&] { return text(user.get("/database.php?path=questionnaires/get/700").body["locked"]); };

        // Refusals: malformed, absent, not a questionnaire.
        QVERIFY(isError(lock(user, Json{{"current", ""}}), 400));
        QVERIFY(isError(lock(user, Json{{"password", 5}}), 400));
        QVERIFY(isError(user.post("/database.php?path=questionnaires/lock/701", R"({"password":"a"})"), 404));
        // The account 42 exists, so this fails for the table and not for want of a record.
        QVERIFY(isError(user.post("/database.php?path=users/lock/42", R"({"password":"a"})"), 400));
        QVERIFY(isError(user.get("/database.php?path=questionnaires/lock/700"), 405));
        QVERIFY(isError(
            Api(server, QStringLiteral("")).post("/database.php?path=questionnaires/lock/700", R"({"password":"a"})"),
            401));

        // Set (no lock: no proof needed), then only that password opens it.
        Answer a = lock(user, Json{{"password", "one"}});
        QCOMPARE(a.status, 200);
        // The record was posted with `locked` as "false". The server sets the member itself when a
        // lock is set, and the password comes back blank.
        QCOMPARE(text(a.body["locked"]), std::string("true"));
        QCOMPARE(text(a.body["password"]), std::string(""));
        QVERIFY(opens("one"));
        QVERIFY(!opens(""));
        // Changing it needs the current password.
        for (const Json &current : {Json(), Json(""), Json("two")}) {
            // The proof is missing, empty or wrong in turn, with the new password the same each
            // time.
            Json body{{"password", "two"}};
            if (!current.is_null()) body["current"] = current;
            a = lock(user, body);
            QVERIFY(isError(a, 403));
            QCOMPARE(text(a.body["error"]), std::string("Wrong password!"));
        }
        // Three refused changes later the first password still opens it.
        QVERIFY(opens("one"));
        QCOMPARE(lock(user, Json{{"current", "one"}, {"password", "two"}}).status, 200);
        QVERIFY(opens("two"));
        QVERIFY(!opens("one"));
        // A publication does not touch `locked`.
        const std::string publication = R"({"questions":[],"submissions":[],"locked":"false"})";
        // A publication to a locked questionnaire needs the lock password too, and Api::post has
        // no way to send it.
        QCOMPARE(user.post("/database.php?path=questionnaires/publish/700", publication).status, 403);
        // A bare client, because this is the one POST that has to carry an X-Lock-Password header.
        httplib::Client raw(server.baseUrl().toStdString());
        const auto published =
            raw.Post("/database.php?path=questionnaires/publish/700",
                     {{"Authorization", "Bearer " + session.toStdString()}, {"X-Lock-Password", "two"}}, publication,
                     "text/plain");
        // The result is tested before the status, as it holds nothing when no response came.
        QVERIFY(published && published->status == 200);
        // The publication said "false", but the lock is still there and `locked` still agrees with
        // it.
        QCOMPARE(locked(), std::string("true"));
        QVERIFY(opens("two"));
        // Removed: the empty password opens it, the old one no longer.
        a = lock(user, Json{{"current", "two"}, {"password", ""}});
        QCOMPARE(a.status, 200);
        QCOMPARE(locked(), std::string("false"));
        QVERIFY(opens(""));
        QVERIFY(!opens("two"));
        // The API token needs no proof.
        QCOMPARE(lock(user, Json{{"password", "three"}}).status, 200);
        // The lock set just before is "three", and it is changed without being named.
        QCOMPARE(lock(token, Json{{"password", "four"}}).status, 200);
        QVERIFY(opens("four"));
        // A post locks the record with its password and says so in `locked`.
        QCOMPARE(user.postRecord("questionnaires", j("{'id': '702', 'locked': 'false', 'password': 'p'}")).status, 201);
        // The posted `locked` said "false". It is the password in the record that decides.
        QCOMPARE(text(user.get("/database.php?path=questionnaires/get/702").body["locked"]), std::string("true"));
        QVERIFY(!server.errorOutput().contains(QStringLiteral("three")));
    }

    void passwordReset() {
        Server server;
        Api anyone(server, QStringLiteral(""));
        // Held on to until the end, to show that a reset also ends the sessions opened with the
        // old password.
        const QString session =
            server.signUp(QStringLiteral("amina@x.org"), QStringLiteral("old"), QStringLiteral("4242"));
        // The answer says "sent" whether or not the address has an account, so only the outbox
        // shows what really happened.
        auto request = [&](const char *email) {
            return anyone.post("/auth/reset/request", Json{{"email", email}}.dump());
        };
        auto check = [&](const std::string &code) {
            return anyone.post("/auth/reset/check", Json{{"email", "amina@x.org"}, {"code", code}}.dump());
        };

        // An address no one has: the same answer, and no mail.
        QCOMPARE_JSON(request("nobody@x.org").body, j("{'status': 'sent'}"));
        QCOMPARE(QDir(server.outboxDir()).entryList({QStringLiteral("*.eml")}, QDir::Files).size(), 0);
        QVERIFY(isError(request("not an address"), 400));

        QCOMPARE_JSON(request(" Amina@x.org").body, j("{'status': 'sent'}"));
        // The mail goes after the answer.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(server.outboxDir()).entryList({QStringLiteral("*.eml")}, QDir::Files).size(), 1,
                                  5000);
        const QStringList mails = QDir(server.outboxDir()).entryList({QStringLiteral("*.eml")}, QDir::Files);
        const QString eml = QString::fromUtf8(test::readFile(QDir(server.outboxDir()).filePath(mails[0])));
        QVERIFY(eml.contains(QStringLiteral("\r\nSubject: email verification\r\n")));
        QVERIFY(eml.contains(QStringLiteral("\r\nFrom: no-reply@tolvane.test\r\n")));
        const std::string code = server.takeMailedCode(QStringLiteral("amina@x.org")).toStdString();
        QCOMPARE(code.size(), 6u);
        QVERIFY(eml.contains(
            QStringLiteral("you code is %1 please don't share with others").arg(QString::fromStdString(code))));

        // A check does not use the code up; spaces in it do not matter.
        QCOMPARE_JSON(check(code.substr(0, 3) + " " + code.substr(3)).body, j("{'status': 'ok'}"));
        QCOMPARE(check(code).status, 200);
        // Chosen to differ from the real code, which is random and could be the very value used
        // here.
        const std::string wrong = code == "000000" ? "000001" : "000000";
        Answer a = check(wrong);
        QVERIFY(isError(a, 400));
        QCOMPARE(text(a.body["error"]), std::string("Incorrect code"));

        // A new request replaces the code.
        QCOMPARE(request("amina@x.org").status, 200);
        const std::string newer = server.takeMailedCode(QStringLiteral("amina@x.org")).toStdString();
        // Two random codes can be equal once in a while. The old one would then rightly be
        // accepted, so the check is left out in that case.
        if (newer != code) QVERIFY(isError(check(code), 400));

        const std::string next = BackendServer::sha(QStringLiteral("new")).toStdString();
        auto confirm = [&](const std::string &c, const std::string &password) {
            return anyone.post("/auth/reset/confirm",
                               Json{{"email", "amina@x.org"}, {"code", c}, {"password", password}}.dump());
        };
        // Refused for the form of the new password. The next line uses the same code with success,
        // so a refusal of this kind does not spend it.
        QVERIFY(isError(confirm(newer, "new"), 400)); // not a SHA-256 text
        QCOMPARE_JSON(confirm(newer, next).body, j("{'status': 'changed'}"));
        // Used up: said so, not taken for a wrong code.
        a = confirm(newer, next);
        // The status is the same as for a wrong code; only the text tells the user that he has to
        // ask for a new one.
        QVERIFY(isError(a, 400));
        QCOMPARE(text(a.body["error"]), std::string("This code has expired. Request a new one."));
        QVERIFY(isError(check(newer), 400));
        QVERIFY(isError(Api(server, session).get("/database.php?path=users/get/4242"), 401));
        QVERIFY(server.login(QStringLiteral("amina@x.org"), QStringLiteral("old")).isEmpty());
        QVERIFY(!server.login(QStringLiteral("amina@x.org"), QStringLiteral("new")).isEmpty());
        QVERIFY(!server.errorOutput().contains(QString::fromStdString(newer)));
    }

    void fiveWrongTriesKillACode() {
        Server server;
        Api anyone(server, QStringLiteral(""));
        server.signUp(QStringLiteral("amina@x.org"), QStringLiteral("old"));
        QCOMPARE(anyone.post("/auth/reset/request", R"({"email":"amina@x.org"})").status, 200);
        const std::string code = server.takeMailedCode(QStringLiteral("amina@x.org")).toStdString();
        const std::string wrong = code == "999999" ? "999998" : "999999";
        auto check = [&](const std::string &c) {
            return anyone.post("/auth/reset/check", Json{{"email", "amina@x.org"}, {"code", c}}.dump()).status;
        };
        // One less than the limit. The code has to live through these.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(check(wrong), 400);
        QCOMPARE(check(code), 200); // four wrong tries leave it alive
        // This is the fifth wrong try although a right check came in between: a successful check
        // does not set the count back. If it did, the code would still be alive on the next line.
        QCOMPARE(check(wrong), 400);
        QCOMPARE(check(code), 400); // the fifth killed it
        const Answer said = anyone.post("/auth/reset/check", Json{{"email", "amina@x.org"}, {"code", code}}.dump());
        QCOMPARE(text(said.body["error"]), std::string("Too many incorrect tries. Request a new one."));
        // An address without an account answers alike, so the answers name no accounts.
        QCOMPARE(anyone.post("/auth/reset/request", R"({"email":"nobody@x.org"})").status, 200);
        // Five wrong tries for an address without an account, to bring it to the same point as the
        // real one.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(anyone.post("/auth/reset/check", Json{{"email", "nobody@x.org"}, {"code", wrong}}.dump()).status,
                     400);
        const Answer none = anyone.post("/auth/reset/check", Json{{"email", "nobody@x.org"}, {"code", wrong}}.dump());
        QCOMPARE(text(none.body["error"]), std::string("Too many incorrect tries. Request a new one."));
        // A dead code is dead for the confirmation as well, not only for the check, even though it
        // is the right one.
        QCOMPARE(
            anyone
                .post("/auth/reset/confirm", Json{{"email", "amina@x.org"},
                                                  {"code", code},
                                                  {"password", BackendServer::sha(QStringLiteral("n")).toStdString()}}
                                                 .dump())
                .status,
            400);
    }

    void fiveCodesAnHourPerAddress() {
        Server server;
        Api anyone(server, QStringLiteral(""));
        server.signUp(QStringLiteral("amina@x.org"), QStringLiteral("pw"));
        // Five requests are answered, and each replaces the code of the one before.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(anyone.post("/auth/reset/request", R"({"email":"amina@x.org"})").status, 200);
        // The sixth is written in other letters, so the count has to go by the normalized address.
        const Answer a = anyone.post("/auth/reset/request", R"({"email":"AMINA@x.org"})");
        QVERIFY(isError(a, 429));
        QCOMPARE(text(a.body["error"]), std::string("Too many codes requested. Try again in 60 minutes."));
        // The window is an hour from the first request. The lower bound leaves room for the time
        // the requests took, and the minutes in the message are evidently rounded up, since less
        // than 3,600 seconds still reads as 60 minutes.
        QVERIFY(a.body["retryAfter"].get<int>() > 3500 && a.body["retryAfter"].get<int>() <= 3600);
        // The header and the body must give the same number, since a client may go by either.
        QCOMPARE(a.retryAfter, std::to_string(a.body["retryAfter"].get<int>()));
        // Another address from the same client is still served (up to 20 an hour).
        QCOMPARE(anyone.post("/auth/reset/request", R"({"email":"bob@x.org"})").status, 200);
    }

    void failedLoginsAreDelayed() {
        Server server;
        Api anyone(server, QStringLiteral(""));
        server.signUp(QStringLiteral("amina@x.org"), QStringLiteral("right"));
        auto login = [&](const char *email, const char *password) {
            return anyone.post("/auth/login", loginBody(email, QString::fromLatin1(password)).dump());
        };
        // Four failures stay below the limit of five, so the right password is still let in. Were
        // the count not cleared then, the next failure would already reach the limit and the loop
        // after it would not see five plain refusals.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(login("amina@x.org", "wrong").status, 401);
        QCOMPARE(login("amina@x.org", "right").status, 200); // a success clears the count
        for (int i = 0; i < 5; ++i)
            QCOMPARE(login("amina@x.org", "wrong").status, 401);
        Answer a = login("amina@x.org", "right"); // refused even with the right password
        QVERIFY(isError(a, 429));
        const int wait = a.body["retryAfter"].get<int>();
        // A wait of 30 seconds in which a few may already have gone by when the answer is made.
        QVERIFY2(wait > 20 && wait <= 30, a.body.dump().c_str());
        QCOMPARE(a.retryAfter, std::to_string(wait));
        QCOMPARE(text(a.body["error"]), "Too many failed logins. Try again in " + std::to_string(wait) + " seconds.");
        // Refused before the password is looked at, and by the normalized address, so other
        // spellings do not get round the delay.
        QCOMPARE(login("AMINA@x.org", "wrong").status, 429);
        QCOMPARE(login("bob@x.org", "wrong").status, 401); // another address is not held up

        // From one client address, the 20th failure holds up every address: 10 so far (refusals
        // are no tries), 10 more.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(login(("u" + std::to_string(i) + "@x.org").c_str(), "wrong").status, 401);
        // The count for the client is 4 and 5 failures for the first address, 1 for the second and
        // 10 more in the loop, which makes 20. The successful login cleared the count of its
        // address but not this one, and the refused tries were not added. An address never used
        // before is now held up as well.
        QVERIFY(isError(login("fresh@x.org", "any"), 429));
    }

    // Behind a reverse proxy every request comes from the proxy's address; with
    // --trusted-proxy the limits per client address count the client the proxy names.
    void limitsPerClientBehindAProxy() {
        // Asks for codes for `n` different addresses and returns the status of the last request.
        // Each address is used at most a few times, so the limit of five for one address stays out
        // of it and only the one for the client counts.
        auto requestCodes = [](Server &server, int n, const char *client) {
            httplib::Client c(server.baseUrl().toStdString());
            int last = 0;
            for (int i = 0; i < n; ++i) {
                const std::string body = "{\"email\":\"n" + std::to_string(i) + "@" + client + ".org\"}";
                // The header lists two hops and the first is the same in all requests. A different
                // last entry is enough to be served again, so the server must count by the last
                // one, the one the nearest proxy adds.
                last = c.Post("/auth/reset/request", {{"X-Forwarded-For", std::string("203.0.113.7, ") + client}}, body,
                              "application/json")
                           ->status;
            }
            return last;
        };
        Server proxied({QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")});
        // Twenty requests is the limit itself, so the last of them still passes and the one after
        // it does not.
        QCOMPARE(requestCodes(proxied, 20, "10.0.0.9"), 200);
        QCOMPARE(requestCodes(proxied, 1, "10.0.0.9"), 429);
        QCOMPARE(requestCodes(proxied, 1, "10.0.0.8"), 200);
        // Without it the header is anyone's to write, and changes nothing.
        Server direct;
        QCOMPARE(requestCodes(direct, 20, "10.0.0.9"), 200);
        // Another client is named and the request is refused all the same: without the option, all
        // requests count for the address they really come from.
        QCOMPARE(requestCodes(direct, 1, "10.0.0.8"), 429);
    }

    void oldStoresAreMovedToCredentials() {
        if (test::usePostgres()) QSKIP("a store as SQLite kept it before accounts: the SQLite run covers it");
        const std::string oldSha = BackendServer::sha(QStringLiteral("old-pass")).toStdString();
        // The store as the server kept it before accounts: records only, passwords inside.
        Server server({}, [&](const QString &dir) {
            const QString db = QDir(dir).filePath(QStringLiteral("records.db"));
            // The two side files belong to the database they were written for. SQLite would try to
            // apply a leftover write-ahead log to the new file.
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(db + QLatin1String(suffix));
            sqlite3 *h = nullptr;
            QCOMPARE(sqlite3_open(db.toUtf8().constData(), &h), SQLITE_OK);
            // One user with his password digest inside the record, one questionnaire with a lock
            // in clear text and one with an empty lock. These are the three cases that the server
            // has to sort out when it opens the store.
            const std::string sql =
                "CREATE TABLE records (seq INTEGER PRIMARY KEY, tbl TEXT NOT NULL, id INTEGER NOT NULL, body TEXT NOT "
                "NULL);"
                "CREATE UNIQUE INDEX records_id ON records(tbl, id);"
                "INSERT INTO records(tbl, id, body) VALUES('users', 7, '{\"id\":\"7\",\"email\":\"amina@x.org\","
                "\"password\":\"" +
                oldSha +
                "\",\"role\":\"user\",\"status\":\"active\"}');"
                "INSERT INTO records(tbl, id, body) VALUES('questionnaires', 70, '{\"id\":\"70\",\"name\":\"Q\","
                "\"password\":\"sesame\"}');"
                "INSERT INTO records(tbl, id, body) VALUES('questionnaires', 71, '{\"id\":\"71\",\"password\":\"\"}');";
            QCOMPARE(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(h);
        });
        Api token(server);
        // The digest has left the record, and the login that follows shows that it was moved and
        // not lost.
        QCOMPARE_JSON(token.get("/database.php?path=users/get/7").body,
                      j("{'id': '7', 'email': 'amina@x.org', 'role': 'user', 'status': 'active'}"));
        const QString session = server.login(QStringLiteral("amina@x.org"), QStringLiteral("old-pass"));
        QVERIFY(!session.isEmpty());
        Api user(server, session);
        QCOMPARE_JSON(user.get("/database.php?path=questionnaires/get/70").body,
                      j("{'id': '70', 'name': 'Q', 'password': ''}"));
        QVERIFY(isError(user.post("/database.php?path=questionnaires/check-lock/70", R"({"password":"wrong"})"), 403));
        QCOMPARE_JSON(user.post("/database.php?path=questionnaires/check-lock/70", R"({"password":"sesame"})").body,
                      j("{'match': true}"));
        // An empty lock in the old record means no lock, so the empty password opens it.
        QCOMPARE(user.post("/database.php?path=questionnaires/check-lock/71", R"({"password":""})").status, 200);
        QVERIFY(isError(user.post("/database.php?path=questionnaires/check-lock/72", "{}"), 404));
        // No secret is left in the file as it was.
        sqlite3 *h = nullptr;
        // Looks at the table directly, because replies leave the secrets out anyway and would not
        // show whether they are still stored.
        QCOMPARE(sqlite3_open(QDir(server.dataDir()).filePath(QStringLiteral("records.db")).toUtf8().constData(), &h),
                 SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(
            h, "SELECT count(*) FROM records WHERE body LIKE '%old-pass%' OR body LIKE ? OR body LIKE '%sesame%'", -1,
            &st, nullptr);
        const std::string like = "%" + oldSha + "%";
        // SQLITE_TRANSIENT makes SQLite take a copy of the text, so the binding does not depend on
        // how long `like` lives.
        sqlite3_bind_text(st, 1, like.c_str(), -1, SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(st, 0), 0);
        // The statement goes first: sqlite3_close() refuses to close a connection that still has
        // one open.
        sqlite3_finalize(st);
        sqlite3_close(h);

        // import does the same for the records it adds.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("users.json"));
        // A record in the old form, with the digest among its members, which the command has to
        // move out as the server does at the start.
        test::writeFile(file, QByteArray::fromStdString("[{\"id\":\"8\",\"email\":\"bob@x.org\",\"password\":\"" +
                                                        BackendServer::sha(QStringLiteral("bob-pass")).toStdString() +
                                                        "\"}]"));
        QCOMPARE(BackendServer::run({QStringLiteral("import"), server.dataDir(), QStringLiteral("users"), file}), 0);
        QCOMPARE_JSON(token.get("/database.php?path=users/get/8").body, j("{'id': '8', 'email': 'bob@x.org'}"));
        QVERIFY(!server.login(QStringLiteral("bob@x.org"), QStringLiteral("bob-pass")).isEmpty());
        // And the API token's writes too.
        QCOMPARE(token
                     .postRecord("users", Json{{"id", "9"},
                                               {"email", "cy@x.org"},
                                               {"password", BackendServer::sha(QStringLiteral("cy")).toStdString()}})
                     .status,
                 201);
        QCOMPARE_JSON(token.get("/database.php?path=users/get/9").body, j("{'id': '9', 'email': 'cy@x.org'}"));
        QVERIFY(!server.login(QStringLiteral("cy@x.org"), QStringLiteral("cy")).isEmpty());
    }

    // A record removed takes its account or lock with it: a later record of the same id starts
    // without them.
    void whatARemovedRecordHeldGoesWithIt() {
        Server server;
        Api token(server);
        const QString session =
            server.signUp(QStringLiteral("amina@x.org"), QStringLiteral("pw"), QStringLiteral("31"));
        QCOMPARE(token.get("/database.php?path=users/delete/31").status, 200);
        // The session was opened before the deletion and ends with the account; it does not fall
        // back to some lesser right.
        QVERIFY(isError(Api(server, session).get("/database.php?path=users/get/31"), 401));
        // The id is never given again; the address is free for a new account, which the old
        // password does not open.
        QVERIFY(isError(token.postRecord("users", j("{'id': '31', 'email': 'amina@x.org'}")), 409));
        QCOMPARE(token.postRecord("users", j("{'id': '33', 'email': 'amina@x.org'}")).status, 201);
        // The new account has the same address but no password. Neither the old session nor the
        // old password may lead into it.
        QVERIFY(isError(Api(server, session).get("/database.php?path=users/get/33"), 401));
        QVERIFY(server.login(QStringLiteral("amina@x.org"), QStringLiteral("pw")).isEmpty());

        QCOMPARE(token.postRecord("questionnaires", j("{'id': '32', 'password': 'lock'}")).status, 201);
        QCOMPARE(token.get("/database.php?path=questionnaires/delete/32").status, 200);
        // Unlike a user's, the id of a questionnaire can be used again, and this one is posted
        // without a lock.
        QCOMPARE(token.postRecord("questionnaires", j("{'id': '32', 'password': ''}")).status, 201);
        const QString other = server.signUp(QStringLiteral("bob@x.org"), QStringLiteral("pw"));
        // Sent without a lock password. It would get 403 if the lock of the deleted questionnaire
        // were still kept under that id.
        QCOMPARE(Api(server, other).patch("/database.php?path=questionnaires/patch/32", R"({"status":"on"})").status,
                 200);
    }

    void auditLogOfWrites() {
        Server server;
        Api anyone(server, QStringLiteral(""));
        // Goes through the public route and returns the session with the id the server drew, since
        // the expected lines below have to name that id.
        auto signUp = [&](const char *email) {
            const Answer a = anyone.post("/auth/signup", signupRecord("1", email, QStringLiteral("pw")).dump());
            return std::pair{QString::fromStdString(text(a.body["session"])), text(a.body["user"]["id"])};
        };
        const auto [amina, a] = signUp("amina@x.org");
        const auto [bossFirst, b] = signUp("boss@x.org");
        // Done by the command line tool, so that the log also has an entry which comes from
        // neither a session nor the API token.
        QVERIFY(server.makeAdmin(QStringLiteral("boss@x.org")));
        const QString boss = server.login(QStringLiteral("boss@x.org"), QStringLiteral("pw"));
        QCOMPARE(Api(server, amina).patch("/database.php?path=users/patch/" + a, R"({"name":"A"})").status, 200);
        QCOMPARE(Api(server, amina).get("/database.php?path=users/get/" + a).status, 200); // a read: not logged
        QCOMPARE(Api(server, boss).postRecord("expenses", j("{'id': '5'}")).status, 201);
        QCOMPARE(Api(server, boss).get("/database.php?path=expenses/delete/5").status, 200);
        QCOMPARE(Api(server).postRecord("transactions", j("{'id': '6'}")).status, 201);
        QCOMPARE(Api(server, amina).post("/auth/logout", "{}").status, 200); // not a write

        auto audit = [&](QStringList options) {
            QString out;
            const int code = BackendServer::run(QStringList{QStringLiteral("audit"), server.dataDir()} + options, &out);
            // A failed command becomes a single line with its exit code, so a comparison with the
            // expected lines fails visibly and the code itself can be compared too.
            return code == 0 ? out.split(u'\n', Qt::SkipEmptyParts) : QStringList{QStringLiteral("exit %1").arg(code)};
        };
        const QStringList all = audit({});
        static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\t"));
        QStringList rest;
        for (const QString &line : all) {
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
            // Cuts off the time, which cannot be predicted, and keeps the rest for an exact
            // comparison.
            rest << line.section(u'\t', 1);
        }
        const QString ia = QString::fromStdString(a), ib = QString::fromStdString(b);
        // Seven lines in the order of the writes: who, table, id and operation, set apart by tabs.
        // The logins, the read and the logout are missing because they write no record.
        QCOMPARE(rest, (QStringList{
                           ia + " amina@x.org\tusers\t" + ia + "\tsignup",
                           ib + " boss@x.org\tusers\t" + ib + "\tsignup", "command line\tusers\t" + ib + "\tset-role",
                           ia + " amina@x.org\tusers\t" + ia + "\tpatch", ib + " boss@x.org\texpenses\t5\tpost",
                           ib + " boss@x.org\texpenses\t5\tdelete", "api-token\ttransactions\t6\tpost"}));
        QCOMPARE(audit({QStringLiteral("--user"), QStringLiteral("AMINA@x.org")}), (QStringList{all[0], all[3]}));
        QCOMPARE(audit({QStringLiteral("--since"), QStringLiteral("2000-01-01"), QStringLiteral("--user"),
                        QStringLiteral("boss@x.org")}),
                 (QStringList{all[1], all[4], all[5]}));
        const QString tomorrow = QDateTime::currentDateTimeUtc().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
        // Nothing can have been logged from tomorrow on, so the list is empty and the command
        // still succeeds.
        QCOMPARE(audit({QStringLiteral("--since"), tomorrow}), QStringList());
        // The first 20 characters are the full time stamp down to the Z. All lines come back, so
        // the moment given is itself included and a time is accepted as well as a date.
        QCOMPARE(audit({QStringLiteral("--since"), all[0].left(20)}).size(), all.size());
        QCOMPARE(audit({QStringLiteral("--since"), QStringLiteral("yesterday")}),
                 QStringList{QStringLiteral("exit 2")});
    }

    void servesHttpsWithCertAndKey() {
        QTemporaryDir dir;
        QProcess openssl;
        // A self-signed certificate for one day, with the key left unencrypted because nobody is
        // there to type a passphrase.
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                       "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
        // Without a usable openssl program the test is skipped, as that says nothing about the
        // server.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) QSKIP("openssl cannot make a test certificate");
        Server server(
            {QStringLiteral("--cert"), dir.filePath("cert.pem"), QStringLiteral("--key"), dir.filePath("key.pem")});
        QVERIFY(server.baseUrl().startsWith(QStringLiteral("https://")));
        // Takes its address from baseUrl(), so the same client code now speaks TLS; a write and a
        // read show that the whole path works.
        Api api(server);
        QCOMPARE(api.postRecord("users", j("{'id': '1'}")).status, 201);
        QCOMPARE_JSON(api.get("/database.php?path=users/get/1").body, j("{'id': '1'}"));
    }
};

QTEST_GUILESS_MAIN(TestServerProtocol)
#include "test_server_protocol.moc"
