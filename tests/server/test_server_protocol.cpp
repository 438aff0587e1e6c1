// tolvane-server's protocol, spoken to it directly over loopback.

#include "backend_server.h"
#include "test_util.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <httplib.h>

using namespace tolvane;
using tolvane::test::BackendServer;
using tolvane::test::j;

namespace {

struct Answer {
    int status = 0;
    Json body; // every answer is JSON
};

// Requests to one server; paths are written already encoded, as a client sends them.
class Api {
public:
    explicit Api(const BackendServer &s, QString token = {})
        : m_client(s.baseUrl().toStdString()), m_token(token.isNull() ? s.token().toStdString() : token.toStdString()) {
        m_client.set_url_encode(false);
        m_client.enable_server_certificate_verification(false);
        m_client.set_read_timeout(60, 0);
    }
    Answer get(const std::string &path) { return answer(m_client.Get(path, headers())); }
    Answer post(const std::string &path, const std::string &body) {
        return answer(m_client.Post(path, headers(), body, "text/plain; charset=utf-8"));
    }
    Answer patch(const std::string &path, const std::string &body) {
        return answer(m_client.Patch(path, headers(), body, "text/plain; charset=utf-8"));
    }
    Answer raw(const httplib::Headers &h) { return answer(m_client.Get("/database.php?path=users/get/", h)); }
    Answer postRecord(const std::string &table, const Json &record) {
        return post("/database.php?path=" + table + "/post/", record.dump());
    }

private:
    httplib::Headers headers() const { return {{"Authorization", "Bearer " + m_token}}; }
    static Answer answer(const httplib::Result &r) {
        if (!r) return {-1, Json()};
        Answer a{r->status, Json()};
        try {
            a.body = Json::parse(r->body);
        } catch (const Json::exception &) {
            a.body = Json("NOT JSON: " + r->body.substr(0, 200));
        }
        return a;
    }
    httplib::Client m_client;
    std::string m_token;
};

QStringList names(const Json &list, const char *member = "name") {
    QStringList out;
    for (const auto &r : list) out << jsonToText(r.value(member, Json()));
    return out;
}

bool isError(const Answer &a, int status) { return a.status == status && a.body.is_object() && a.body.contains("error"); }

// Raw bytes on one connection, for what an HTTP client library would not send.
struct Exchange {
    QByteArray received;
    bool closedByServer = false;
};

Exchange exchange(int port, const QByteArray &bytes, int waitMs = 20000) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!s.waitForConnected(5000)) return {};
    s.write(bytes);
    Exchange e;
    const QDeadlineTimer deadline(waitMs);
    while (s.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        s.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        e.received += s.readAll();
    }
    e.received += s.readAll();
    e.closedByServer = s.state() != QAbstractSocket::ConnectedState;
    return e;
}

// The status and the JSON body of the first answer in `bytes`.
Answer firstAnswer(const QByteArray &bytes) {
    const QList<QByteArray> statusLine = bytes.left(bytes.indexOf("\r\n")).split(' ');
    const int headEnd = bytes.indexOf("\r\n\r\n");
    if (statusLine.size() < 2 || headEnd < 0) return {-1, Json()};
    Answer a{statusLine[1].toInt(), Json()};
    static const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    const auto m = length.match(QString::fromLatin1(bytes.left(headEnd + 2)));
    const QByteArray body = bytes.mid(headEnd + 4, m.hasMatch() ? m.captured(1).toInt() : -1);
    a.body = Json::parse(body.toStdString(), nullptr, false);
    return a;
}

} // namespace

class TestServerProtocol : public QObject {
    Q_OBJECT
    std::unique_ptr<BackendServer> m_shared;
    // One server for the tables of cases that only read or are refused.
    BackendServer &shared() {
        if (!m_shared) m_shared = std::make_unique<BackendServer>();
        return *m_shared;
    }

private slots:
    void cleanupTestCase() { m_shared.reset(); }

    void everyRequestNeedsTheToken_data() {
        QTest::addColumn<QString>("authorization"); // "-": no header
        QTest::addColumn<int>("status");
        QTest::newRow("no header") << "-" << 401;
        QTest::newRow("wrong token") << "Bearer aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" << 401;
        QTest::newRow("scheme only") << "Bearer " << 401;
        QTest::newRow("other scheme") << "Basic TOKEN" << 401;
        QTest::newRow("token with a suffix") << "Bearer TOKENx" << 401;
        QTest::newRow("right token") << "Bearer TOKEN" << 200;
    }

    void everyRequestNeedsTheToken() {
        QFETCH(QString, authorization);
        QFETCH(int, status);
        BackendServer &server = shared();
        Api api(server);
        httplib::Headers h;
        if (authorization != "-") h.emplace("Authorization", authorization.replace("TOKEN", server.token()).toStdString());
        const Answer a = api.raw(h);
        QCOMPARE(a.status, status);
        if (status == 401) QVERIFY(isError(a, 401));
        // Mail is guarded the same way.
        if (status == 401) {
            Api wrong(server, QStringLiteral("nottheright0token0000000000000000000"));
            QVERIFY(isError(wrong.post("/mail.php", "{}"), 401));
        }
    }

    void initPrintsATokenAndKeepsOnlyItsDigest() {
        QTemporaryDir dir;
        QString out;
        QCOMPARE(BackendServer::run({QStringLiteral("init"), dir.filePath("data")}, &out), 0);
        const QString token = out.trimmed();
        QVERIFY2(QRegularExpression(QStringLiteral("^[a-z0-9]{37}$")).match(token).hasMatch(), qPrintable(token));
        const QByteArray stored = test::readFile(dir.filePath("data/token.sha256")).trimmed();
        QCOMPARE(stored, QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
        // Once: a second init refuses and prints no token.
        QVERIFY(BackendServer::run({QStringLiteral("init"), dir.filePath("data")}, &out) != 0);
        QVERIFY(!out.contains(token));
        QVERIFY(BackendServer::run({QStringLiteral("--help")}, &out) == 0);
        for (const char *word : {"init", "serve", "--data", "--bind", "--port", "--sender", "--cert", "--key", "set-role", "import"})
            QVERIFY2(out.contains(QLatin1String(word)), word);
    }

    void recordsAreAddressedByTheNumberTheirIdDenotes() {
        BackendServer server;
        Api api(server);
        QCOMPARE(api.postRecord("users", j("{'id': '000042', 'name': 'amina'}")).status, 201);
        QCOMPARE(jsonToText(api.get("/database.php?path=users/get/42").body["name"]), QStringLiteral("amina"));
        QCOMPARE_JSON(api.get("/database.php?path=users/get/0042").body["id"], Json("000042"));
        QVERIFY(isError(api.postRecord("users", j("{'id': '42', 'name': 'other'}")), 409));
        QCOMPARE(api.postRecord("expenses", j("{'id': '42'}")).status, 201); // tables are separate
        const Answer none = api.get("/database.php?path=users/get/43");
        QCOMPARE(none.status, 200);
        QVERIFY(none.body.is_null());
        QCOMPARE(api.get("/database.php?path=users/get/").body.size(), 1u);
    }

    void putAndPatchKeepUnsentMembersInOrder() {
        BackendServer server;
        Api api(server);
        api.postRecord("users", j("{'id': '7', 'name': 'bob', 'email': 'bob@x.org', 'password': 'h', 'role': 'user'}"));
        QCOMPARE(api.post("/database.php?path=users/put/7", R"({"name":"robert","role":"editor","status":"inactive"})").status, 200);
        QCOMPARE(api.patch("/database.php?path=users/patch/00007", R"({"email":"r@x.org"})").status, 200);
        const Json r = api.get("/database.php?path=users/get/7").body;
        QCOMPARE(QString::fromStdString(r.dump()),
                 QStringLiteral(R"({"id":"7","name":"robert","email":"r@x.org","password":"h","role":"editor","status":"inactive"})"));
        QVERIFY(isError(api.patch("/database.php?path=users/patch/8", R"({"a":"b"})"), 404));
        QVERIFY(isError(api.patch("/database.php?path=users/patch/7", R"({"id":"9"})"), 400));
    }

    void deleteRemoves() {
        BackendServer server;
        Api api(server);
        api.postRecord("expenses", j("{'id': '12345', 'name': 'fuel'}"));
        QCOMPARE(api.get("/database.php?path=expenses/delete/12345").status, 200);
        QVERIFY(api.get("/database.php?path=expenses/get/12345").body.is_null());
        QVERIFY(isError(api.get("/database.php?path=expenses/delete/12345"), 404));
    }

    void filtersPagingAndCount() {
        BackendServer server;
        Api api(server);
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
        QCOMPARE(names(api.get(base + "get/&status=verified&limit=10&offset=10").body).join(','),
                 QStringLiteral("t13,t14,t16,t17,t18,t19,t21,t22,t23,t24"));
        QCOMPARE(names(api.get(base + "get/&limit=3&offset=23").body).join(','), QStringLiteral("t23,t24"));
        QCOMPARE_JSON(api.get(base + "get/&limit=10&offset=30").body, Json::array());
        QCOMPARE(names(api.get(base + "get/&amount=12").body).join(','), QStringLiteral("t12"));
        QCOMPARE(names(api.get(base + "get/&userId=555&status=verified").body).join(','), QStringLiteral("t1,t2"));
        QCOMPARE_JSON(api.get(base + "get/&userId=55").body, Json::array()); // equality, not a substring
        QCOMPARE_JSON(api.get(base + "get/&nosuchmember=x").body, Json::array());
        QCOMPARE_JSON(api.get(base + "count/&status=verified").body, j("{'total': 20}"));
        QCOMPARE_JSON(api.get(base + "count/&status=verified&limit=10&offset=10").body, j("{'total': 20}"));
        QCOMPARE_JSON(api.get("/database.php?path=nothing/count/").body, j("{'total': 0}"));
        // Values and member names that look like SQL are only ever compared as text.
        QCOMPARE_JSON(api.get(base + "get/&name=t1%27%20OR%20%271%27%3D%271").body, Json::array());
        QCOMPARE_JSON(api.get(base + "get/&search=%25%27%20OR%201%3D1--").body, Json::array());
        QCOMPARE_JSON(api.get(base + "get/&name%27)%20OR%201%3D1--=x").body, Json::array());
        QCOMPARE(api.get(base + "get/").body.size(), 25u);
        // The largest limit and offset a client can write.
        QCOMPARE(api.get(base + "get/&limit=9223372036854775807").body.size(), 25u);
        QCOMPARE_JSON(api.get(base + "get/&limit=9223372036854775807&offset=9223372036854775807").body, Json::array());
    }

    void searchAndDateFilters() {
        BackendServer server;
        Api api(server);
        const char *rows[] = {
            "{'id': '1', 'name': 'Car repair', 'details': 'bob', 'userName': 'amina', 'userId': '111', 'date': '2024-02-29T23:59:59.999'}",
            "{'id': '2', 'name': 'Fuel', 'userName': 'BOB', 'userId': '222', 'date': '2024-03-01T00:00:00.000'}",
            "{'id': '3', 'name': 'Rent', 'userName': 'x', 'userId': '73', 'date': '2024-03-15 10:00:00.000'}",
            "{'id': '4', 'name': '\xc3\x89LAN caf\xc3\xa9', 'userName': 'y', 'userId': '4', 'date': '2024-03-31T23:59:59.999999'}",
            "{'id': '5', 'name': 'Carpet', 'userName': 'z', 'userId': '5', 'date': '2024-04-01T00:00:00.000'}",
            "{'id': '6', 'name': 'No date', 'userName': 'z', 'userId': '6', 'date': ''}",
            "{'id': '7', 'name': 'Never dated', 'userName': 'z', 'userId': '7'}",
        };
        for (const char *r : rows) QCOMPARE(api.postRecord("expenses", j(r)).status, 201);
        const std::string base = "/database.php?path=expenses/get/";
        QCOMPARE(names(api.get(base + "&search=car").body).join(','), QStringLiteral("Car repair,Carpet"));
        QCOMPARE(names(api.get(base + "&search=bob").body).join(','), QStringLiteral("Fuel")); // not `details`
        QCOMPARE(names(api.get(base + "&search=7").body).join(','), QStringLiteral("Rent,Never dated"));
        QCOMPARE(names(api.get(base + "&search=%C3%A9lan").body).size(), 1); // beyond ASCII
        QCOMPARE(names(api.get(base + "&startDate=2024-03-01T00%3A00%3A00.000&endDate=2024-03-31T00%3A00%3A00.000").body).join(','),
                 QStringLiteral("Fuel,Rent,\u00c9LAN caf\u00e9"));
        QCOMPARE(names(api.get(base + "&search=r&startDate=2024-03-01T00%3A00%3A00.000&limit=1&offset=1").body).join(','),
                 QStringLiteral("Carpet"));
        QCOMPARE_JSON(api.get("/database.php?path=expenses/count/&search=r&startDate=2024-03-01T00%3A00%3A00.000").body, j("{'total': 2}"));
        QVERIFY(isError(api.get(base + "&startDate=yesterday"), 400));
        // users are searched by e-mail and name, transactions by userName and userId.
        api.postRecord("users", j("{'id': '1', 'name': 'amina', 'email': 'a@x.org', 'mobile': '777'}"));
        QCOMPARE(api.get("/database.php?path=users/get/&search=x.org").body.size(), 1u);
        QCOMPARE(api.get("/database.php?path=users/get/&search=777").body.size(), 0u);
    }

    void refusalsAreJsonErrors_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("table name") << "GET" << "/database.php?path=us-ers/get/" << QByteArray() << 400;
        QTest::newRow("table name with a quote") << "GET" << "/database.php?path=users%27--/get/" << QByteArray() << 400;
        QTest::newRow("unknown operation") << "GET" << "/database.php?path=users/drop/" << QByteArray() << 400;
        QTest::newRow("no path") << "GET" << "/database.php" << QByteArray() << 400;
        QTest::newRow("id not digits") << "GET" << "/database.php?path=users/get/4x" << QByteArray() << 400;
        QTest::newRow("id too large") << "GET" << "/database.php?path=users/get/99999999999999999999" << QByteArray() << 400;
        QTest::newRow("malformed json") << "POST" << "/database.php?path=users/post/" << QByteArray("{\"id\":") << 400;
        QTest::newRow("record not an object") << "POST" << "/database.php?path=users/post/" << QByteArray("[1]") << 400;
        QTest::newRow("record without id") << "POST" << "/database.php?path=users/post/" << QByteArray("{\"a\":1}") << 400;
        QTest::newRow("put without id") << "POST" << "/database.php?path=users/put/" << QByteArray("{\"a\":1}") << 400;
        QTest::newRow("bad limit") << "GET" << "/database.php?path=users/get/&limit=-1" << QByteArray() << 400;
        QTest::newRow("post by PATCH") << "PATCH" << "/database.php?path=users/post/" << QByteArray("{\"id\":\"1\"}") << 405;
        QTest::newRow("nested far too deep") << "POST" << "/database.php?path=users/post/"
                                             << "{\"id\":\"1\",\"x\":" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}" << 400;
        QTest::newRow("nested deeper than a record") << "PATCH" << "/database.php?path=users/patch/1"
                                                     << "{\"x\":" + QByteArray(65, '{') + QByteArray(65, '}') + "}" << 400;
        QTest::newRow("invalid UTF-8") << "POST" << "/database.php?path=users/post/"
                                       << QByteArray("{\"id\":\"1\",\"n\":\"\xff\xfe\"}") << 400;
        QTest::newRow("NUL in a filter name") << "GET" << "/database.php?path=users/get/&em%00ail=x" << QByteArray() << 400;
        QTest::newRow("huge limit") << "GET" << "/database.php?path=users/get/&limit=99999999999999999999" << QByteArray() << 400;
        QTest::newRow("unknown endpoint") << "GET" << "/other.php" << QByteArray() << 404;
        QTest::newRow("mail: malformed") << "POST" << "/mail.php" << QByteArray("nope") << 400;
        QTest::newRow("mail: a field missing") << "POST" << "/mail.php"
                                               << QByteArray("{\"to\":\"a@b.org\",\"from\":\"no-reply@tolvane.test\",\"subject\":\"s\"}") << 400;
    }

    void refusalsAreJsonErrors() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        BackendServer &server = shared();
        Api api(server);
        const std::string p = path.toStdString(), b = body.toStdString();
        const Answer a = method == "GET" ? api.get(p) : method == "POST" ? api.post(p, b) : api.patch(p, b);
        QVERIFY2(isError(a, status), a.body.dump().c_str());
        QCOMPARE(a.status, status);
        QVERIFY(api.get("/database.php?path=users/get/").status == 200); // still serving
    }

    void bodiesOverTenMegabytesAreRefused() {
        BackendServer server;
        Api api(server);
        const std::string big = "{\"id\":\"1\",\"x\":\"" + std::string(10 * 1024 * 1024, 'a') + "\"}";
        const Answer a = api.post("/database.php?path=users/post/", big);
        QCOMPARE(a.status, 413);
        QVERIFY(a.body.contains("error"));
        const std::string fits = "{\"id\":\"1\",\"x\":\"" + std::string(9 * 1024 * 1024, 'a') + "\"}";
        QCOMPARE(api.post("/database.php?path=users/post/", fits).status, 201);
    }

    void requestsTheHttpLayerRefuses_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("not HTTP") << QByteArray("HELLO THERE\r\n\r\n") << 400;
        QTest::newRow("content length not a number")
            << QByteArray("POST /database.php?path=users/post/ HTTP/1.1\r\nHost: x\r\nContent-Length: ten\r\n\r\n") << 400;
        QTest::newRow("a body announced over 10 MB, never sent")
            << QByteArray("POST /database.php?path=users/post/ HTTP/1.1\r\nHost: x\r\nContent-Length: 10485761\r\n\r\n") << 413;
        QTest::newRow("chunks adding up to over 10 MB")
            << "POST /database.php?path=users/post/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                   QByteArray("A00000\r\n") + QByteArray(0xA00000, 'a') + "\r\n1\r\na\r\n0\r\n\r\n"
            << 413;
        QTest::newRow("target over 8 KB") << "GET /database.php?path=users/get/&email=" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n"
                                          << 414;
        QTest::newRow("head over 64 KB") << "GET /database.php HTTP/1.1\r\nX-Big: " + QByteArray(70000, 'a') + "\r\n\r\n" << 431;
    }

    // Requests that cannot be read still get a JSON error, and the connection is closed after it.
    void requestsTheHttpLayerRefuses() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        BackendServer &server = shared();
        const Exchange e = exchange(server.port(), request);
        QVERIFY2(isError(firstAnswer(e.received), status), e.received.left(300).constData());
        QVERIFY(e.closedByServer);
        QCOMPARE(Api(server).get("/database.php?path=users/get/").status, 200); // still serving
    }

    void connectionsCarryManyRequests() {
        BackendServer server({QStringLiteral("--keep-alive"), QStringLiteral("2")});
        const QByteArray auth = "Authorization: Bearer " + server.token().toUtf8() + "\r\n";
        const QByteArray get = "GET /database.php?path=users/get/ HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n";
        const QByteArray refused = "GET /database.php?path=us-ers/get/ HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n";

        // Requests sent back to back are answered in order; after its second request the
        // connection is closed, and the third is not served.
        Exchange e = exchange(server.port(), refused + get + get);
        QCOMPARE(e.received.count("HTTP/1.1 "), 2);
        QVERIFY(isError(firstAnswer(e.received), 400));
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
        s.write("POST /database.php?path=users/post/ HTTP/1.1\r\nHost: x\r\n" + auth +
                "Expect: 100-continue\r\nConnection: close\r\nContent-Length: " + QByteArray::number(record.size()) + "\r\n\r\n");
        QVERIFY(s.waitForReadyRead(10000));
        QVERIFY(s.readAll().startsWith("HTTP/1.1 100 Continue"));
        s.write(record);
        QByteArray rest;
        while (s.waitForReadyRead(10000)) rest += s.readAll();
        QCOMPARE(firstAnswer(rest).status, 201);
        QCOMPARE_JSON(Api(server).get("/database.php?path=users/get/5").body, j("{'id': '5', 'name': 'Amina'}"));
    }

    // Mail waits on its relay off the thread that serves the records: with one such thread, a
    // relay that never answers holds up no other request.
    void aSilentMailRelayHoldsUpNothingElse() {
        QTcpServer relay;
        QVERIFY(relay.listen(QHostAddress::LocalHost));
        BackendServer server({QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("--smtp-url"),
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
        mailClient.write("POST /mail.php HTTP/1.1\r\nHost: x\r\n" + auth + "Connection: close\r\nContent-Length: " +
                         QByteArray::number(mail.size()) + "\r\n\r\n" + mail);
        QVERIFY(mailClient.waitForBytesWritten(5000));
        QVERIFY(relay.waitForNewConnection(20000)); // the server is talking to the relay now
        QTcpSocket *held = relay.nextPendingConnection();

        const Exchange e = exchange(server.port(), "GET /database.php?path=users/get/ HTTP/1.1\r\nHost: x\r\n" + auth +
                                                       "Connection: close\r\n\r\n");
        QCOMPARE(firstAnswer(e.received).status, 200);
        mailClient.waitForReadyRead(0);
        QCOMPARE(mailClient.bytesAvailable(), 0); // the mail is still waiting

        delete held; // the relay hangs up: the mail fails, and says so
        QByteArray answer;
        while (mailClient.waitForReadyRead(20000)) answer += mailClient.readAll();
        QVERIFY2(isError(firstAnswer(answer), 502), answer.constData());
    }

    void mailGoesToTheOutboxFromTheSenderOnly() {
        BackendServer server;
        Api api(server);
        auto mail = [&](const QString &to, const QString &from) {
            Json m = Json::object();
            m["to"] = to.toStdString();
            m["from"] = from.toStdString();
            m["subject"] = "email verification";
            m["body"] = "you code is 123456 please don't share with others";
            return api.post("/mail.php", m.dump());
        };
        QVERIFY(isError(mail(QStringLiteral("a@example.org"), QStringLiteral("someone@else.org")), 403));
        QVERIFY(isError(mail(QStringLiteral("a@example.org\r\nBcc: b@example.org"), server.sender()), 400));
        QVERIFY(isError(mail(QStringLiteral("a@example.org, b@example.org"), server.sender()), 400));
        QCOMPARE(QDir(server.outboxDir()).entryList(QDir::Files).size(), 0);
        QCOMPARE(mail(QStringLiteral("amina@example.org"), server.sender()).status, 200);
        const QStringList files = QDir(server.outboxDir()).entryList({QStringLiteral("*.eml")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString eml = QString::fromUtf8(test::readFile(QDir(server.outboxDir()).filePath(files[0])));
        QVERIFY(eml.contains(QStringLiteral("\r\nTo: amina@example.org\r\n")));
        QVERIFY(eml.contains(QStringLiteral("\r\nFrom: no-reply@tolvane.test\r\n")));
        QVERIFY(eml.contains(QStringLiteral("\r\nSubject: email verification\r\n")));
        QVERIFY(eml.endsWith(QStringLiteral("\r\n\r\nyou code is 123456 please don't share with others\r\n")));
        QVERIFY(QFileInfo(QDir(server.outboxDir()).filePath(files[0])).permissions() ==
                (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser));
        QVERIFY(!server.errorOutput().contains(QStringLiteral("123456"))); // bodies are never logged
    }

    void setRoleAndImportWorkOnTheStore() {
        BackendServer server;
        Api api(server);
        api.postRecord("users", j("{'id': '1', 'email': 'boss@x.org', 'role': 'user', 'name': 'b'}"));
        QString out;
        QCOMPARE(BackendServer::run({QStringLiteral("set-role"), server.dataDir(), QStringLiteral("BOSS@x.org"),
                                     QStringLiteral("admin")}, &out), 0);
        QCOMPARE_JSON(api.get("/database.php?path=users/get/1").body, j("{'id': '1', 'email': 'boss@x.org', 'role': 'admin', 'name': 'b'}"));
        QVERIFY(BackendServer::run({QStringLiteral("set-role"), server.dataDir(), QStringLiteral("nobody@x.org"),
                                    QStringLiteral("admin")}, &out) != 0);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("t.json"));
        test::writeFile(file, R"([{"id":"1","status":"verified","amount":25},{"id":"2","status":"APPROVED","amount":"25"}])");
        QCOMPARE(BackendServer::run({QStringLiteral("import"), server.dataDir(), QStringLiteral("transactions"), file}, &out), 0);
        QCOMPARE(api.get("/database.php?path=transactions/get/").body.size(), 2u);
        // All or nothing: a duplicate id adds none of the file.
        test::writeFile(file, R"([{"id":"3"},{"id":"1"}])");
        QVERIFY(BackendServer::run({QStringLiteral("import"), server.dataDir(), QStringLiteral("transactions"), file}, &out) != 0);
        QVERIFY(api.get("/database.php?path=transactions/get/3").body.is_null());
    }

    void servesHttpsWithCertAndKey() {
        QTemporaryDir dir;
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                       "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) QSKIP("openssl cannot make a test certificate");
        BackendServer server({QStringLiteral("--cert"), dir.filePath("cert.pem"), QStringLiteral("--key"), dir.filePath("key.pem")});
        QVERIFY(server.baseUrl().startsWith(QStringLiteral("https://")));
        Api api(server);
        QCOMPARE(api.postRecord("users", j("{'id': '1'}")).status, 201);
        QCOMPARE_JSON(api.get("/database.php?path=users/get/1").body, j("{'id': '1'}"));
    }
};

QTEST_GUILESS_MAIN(TestServerProtocol)
#include "test_server_protocol.moc"
