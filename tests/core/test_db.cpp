// The remote data client against a loopback peer that records every request as it arrives.

#include "bounded_await.h"
#include "core/base/error.h"
#include "core/net/db.h"
#include "fault_proxy.h"
#include "raw_http_server.h"
#include "recording_server.h"
#include "test_util.h"

#include <QTest>

using namespace tolvane;
using tolvane::test::j;
using tolvane::test::RawHttpServer;
using tolvane::test::RecordingServer;

namespace {

// Sends real HTTP requests from Db over loopback and checks both the bytes that arrive at the peer
// and the result or error that comes back. Where a reply matters, a test queues it first, then
// awaits the call and reads the recorded requests. Client joins a recording peer and a Db with a
// fixed token, and errorOf turns a failed call into its message. Cut replies come from
// RawHttpServer, and FaultProxy is placed in front of it for stalls and slow sending. Each test
// builds its own peer and Db, so queued replies and recorded requests never carry over.
constexpr auto kToken = "abcdefghijklmnopqrstuvwxyz01234567890";

// The peer must be declared before db, because db's initialiser asks it for its address.
// Destruction runs in reverse, so the Db is gone before the peer it talks to.
struct Client {
    RecordingServer peer;
    Db db{peer.baseUrl() + QStringLiteral("/database.php"), peer.baseUrl() + QStringLiteral("/auth"),
          [] { return tokenTask(); }};
    // Static, so tests that build their own Db can supply the same token without starting a
    // Client's peer.
    static QCoro::Task<QString> tokenTask() { co_return QString::fromLatin1(kToken); }
};

// An exception thrown inside the coroutine surfaces at the await, so the task is awaited inside
// the try block. An empty result means the call succeeded, and its JSON is dropped. Exceptions
// other than Error pass through and fail the test.
QString errorOf(QCoro::Task<Json> &&task) {
    try {
        test::await(std::move(task));
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestDb : public QObject {
    Q_OBJECT
private slots:
    void requests_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");

        // The path keeps its slashes unencoded, and parameters are appended after it with &. That
        // is why the targets contain "get/&" when no id is given.
        const QByteArray db = "/database.php?path=";
        // Values are form encoded: the space in the address becomes + and the @ becomes %40.
        QTest::newRow("get with an email filter")
            << "getEmail" << QByteArray("GET") << db + "users/get/&email=a+b%40example.org" << QByteArray();
        QTest::newRow("limit then offset")
            << "getPage" << QByteArray("GET") << db + "transactions/get/&limit=10&offset=20" << QByteArray();
        QTest::newRow("no parameters end in the slash")
            << "getAll" << QByteArray("GET") << db + "users/get/" << QByteArray();
        QTest::newRow("by id") << "getId" << QByteArray("GET") << db + "users/get/42" << QByteArray();
        // An offset of 0 was set explicitly and must be sent; treating zero as absent would drop
        // it from the target.
        QTest::newRow("filters in order, then limit, offset")
            << "getFiltered" << QByteArray("GET") << db + "expenses/get/&search=car&status=PAID&limit=10&offset=0"
            << QByteArray();
        QTest::newRow("role before status")
            << "getAgents" << QByteArray("GET") << db + "users/get/&role=agent&status=active" << QByteArray();
        // The value is é, a space, then a&b=c+-._~/ and it shows which characters stay. The marks
        // - . _ ~ pass unchanged, while &, =, + and / are escaped, so a value cannot split into
        // further parameters.
        QTest::newRow("form encoding") << "getEncoded" << QByteArray("GET")
                                       << db + "expenses/get/&search=%C3%A9+a%26b%3Dc%2B-._~%2F" << QByteArray();
        QTest::newRow("update is PATCH") << "update" << QByteArray("PATCH") << db + "users/patch/42"
                                         << QByteArray("{\"devices\":\"[]\"}");
        // A delete goes out as a GET with the action in the path, so the method alone does not
        // tell a read from a delete.
        QTest::newRow("delete is GET") << "delete" << QByteArray("GET") << db + "expenses/delete/7" << QByteArray();
        QTest::newRow("put is POST") << "put" << QByteArray("POST") << db + "expenses/put/12345"
                                     << QByteArray("{\"name\":\"Fuel\",\"amount\":\"12,50\"}");
        // The id of a new record travels in the body, which leaves the path ending in a slash. As
        // text it keeps its leading zeros, the number n stays a number, and ë is sent as its two
        // UTF-8 bytes without a JSON escape.
        QTest::newRow("post has an empty id part") << "post" << QByteArray("POST") << db + "users/post/"
                                                   << QByteArray("{\"id\":\"001234\",\"name\":\"zo\xc3\xab\",\"n\":1}");
        QTest::newRow("count") << "count" << QByteArray("GET") << db + "expenses/count/&search=car" << QByteArray();
        // Account calls use the second base address and append their path directly, without the
        // ?path= parameter.
        QTest::newRow("account") << "account" << QByteArray("POST") << QByteArray("/auth/reset/request")
                                 << QByteArray("{\"email\":\"amina@example.org\"}");
    }

    void requests() {
        QFETCH(QString, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        Client c;
        // The count call needs a numeric total in its reply; for the other operations an empty
        // object is enough, as their result is not examined here.
        c.peer.queue({200, "application/json; charset=utf-8", op == "count" ? "{\"total\":3}" : "{}"});
        const QString users = QStringLiteral("users"), expenses = QStringLiteral("expenses");
        // One of these conditions matches the op of each row. An op without a branch would send
        // nothing and fail at the request count below.
        if (op == "getEmail") test::await(c.db.get(users, {.filters = j("{'email': 'a b@example.org'}")}));
        if (op == "getPage") test::await(c.db.get(QStringLiteral("transactions"), {.limit = 10, .offset = 20}));
        if (op == "getAll") test::await(c.db.get(users));
        if (op == "getId") test::await(c.db.get(users, {.id = 42}));
        if (op == "getFiltered")
            test::await(
                c.db.get(expenses, {.filters = j("{'search': 'car', 'status': 'PAID'}"), .limit = 10, .offset = 0}));
        if (op == "getAgents") test::await(c.db.get(users, {.filters = j("{'role': 'agent', 'status': 'active'}")}));
        if (op == "getEncoded") {
            // The object is filled in code so the value can hold the two UTF-8 bytes of é
            // directly.
            Json f = Json::object();
            f["search"] = "\xc3\xa9 a&b=c+-._~/";
            test::await(c.db.get(expenses, {.filters = f}));
        }
        if (op == "update") test::await(c.db.update(users, 42, j("{'devices': '[]'}")));
        if (op == "delete") test::await(c.db.del(expenses, 7));
        if (op == "put") test::await(c.db.put(expenses, 12345, j("{'name': 'Fuel', 'amount': '12,50'}")));
        if (op == "post") {
            // The keys are added in the order the row expects, since the body is compared byte for
            // byte.
            Json r = Json::object();
            r["id"] = "001234";
            r["name"] = "zo\xc3\xab";
            r["n"] = 1;
            test::await(c.db.post(users, r));
        }
        // A missing total becomes -1, which shows up as a plain mismatch with 3.
        if (op == "count") QCOMPARE(test::await(c.db.count(expenses, j("{'search': 'car'}"))).value_or(-1), qint64(3));
        // An account call yields a reply with its status instead of parsed JSON, so the status is
        // what gets compared.
        if (op == "account")
            QCOMPARE(
                test::await(c.db.account(QStringLiteral("reset/request"), j("{'email': 'amina@example.org'}"))).status,
                200);

        // The size is checked before first() is called, as that requires a non-empty list. It also
        // shows that one call makes exactly one request.
        QCOMPARE(c.peer.requests().size(), 1);
        const auto &r = c.peer.requests().first();
        QCOMPARE(r.method, method);
        QCOMPARE(r.target, target);
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer ") + kToken);
        QCOMPARE(r.body, body);
        // A request without a body must not announce a content type. With a body the type is
        // text/plain, although the content is JSON.
        if (body.isEmpty()) {
            QVERIFY(!r.hasHeader("Content-Type"));
        } else {
            QCOMPARE(r.header("Content-Type"), QByteArray("text/plain; charset=utf-8"));
        }
    }

    // A locked questionnaire's password travels in its own header, and only with its write;
    // with nobody logged in no credential is sent at all.
    void lockPasswordAndMissingSession() {
        RecordingServer peer;
        // The replies are taken in the order they were queued: the object answers the update, the
        // list answers the read.
        peer.queue({200, "application/json; charset=utf-8", "{}"});
        peer.queue({200, "application/json; charset=utf-8", "[]"});
        // This token source yields an empty string. The header must then be left out entirely, not
        // sent as "Bearer " with nothing behind it.
        Db db(peer.baseUrl() + QStringLiteral("/database.php"), peer.baseUrl() + QStringLiteral("/auth"),
              []() -> QCoro::Task<QString> { co_return QString(); });
        test::await(db.update(QStringLiteral("questionnaires"), 1234567, j("{'locked': 'true'}"),
                              QStringLiteral("s\u00e9same")));
        // The read comes after the write on the same Db, so it shows that the password is not kept
        // for later requests.
        test::await(db.get(QStringLiteral("questionnaires")));
        QCOMPARE(peer.requests().size(), 2);
        // The é of the password arrives as the UTF-8 bytes c3 a9, not as the single Latin-1 byte
        // e9.
        QCOMPARE(peer.requests()[0].header("X-Lock-Password"), QByteArray("s\xc3\xa9same"));
        QVERIFY(!peer.requests()[1].hasHeader("X-Lock-Password"));
        for (const auto &r : peer.requests())
            QVERIFY(!r.hasHeader("Authorization"));
    }

    void apiBuildsUrlsWithoutEncodingThePath() {
        // Building an address needs neither the account address nor a token source, so both are
        // left empty here.
        Db db(QStringLiteral("https://backend.example/api/database.php"), {}, {});
        QCOMPARE(db.api(QStringLiteral("users"), QStringLiteral("get"), QStringLiteral("42")),
                 QStringLiteral("https://backend.example/api/database.php?path=users/get/42"));
        // An empty id still leaves the slash after the action. In the parameter, the space becomes
        // + in the name and in the value, and ~ stays as it is.
        QCOMPARE(db.api(QStringLiteral("users"), QStringLiteral("get"), QString(),
                        {{QStringLiteral("a b"), QStringLiteral("~x y")}}),
                 QStringLiteral("https://backend.example/api/database.php?path=users/get/&a+b=~x+y"));
    }

    void everyCallCarriesTheToken() {
        Client c;
        test::await(c.db.get(QStringLiteral("users")));
        test::await(c.db.post(QStringLiteral("users"), j("{'id': '1'}")));
        test::await(c.db.del(QStringLiteral("users"), 1));
        // Without this check the loop would pass on an empty list and prove nothing.
        QCOMPARE(c.peer.requests().size(), 3);
        for (const auto &r : c.peer.requests())
            QCOMPARE(r.header("Authorization"), QByteArray("Bearer ") + kToken);
    }

    void getFailsOnAnyStatusButOk() {
        Client c;
        // The message is a fixed prefix followed by the body as received. The JSON body of the
        // second case is copied in the same way, not searched for its error field.
        c.peer.queue({404, "text/plain", "not found"});
        QCOMPARE(errorOf(c.db.get(QStringLiteral("users"), {.id = 1})),
                 QStringLiteral("Failed to fetch data: not found"));
        c.peer.queue({500, "application/json", "{\"error\":\"database\"}"});
        QCOMPARE(errorOf(c.db.get(QStringLiteral("users"))),
                 QStringLiteral("Failed to fetch data: {\"error\":\"database\"}"));
    }

    void writesReturnTheReplyWhateverItsStatus() {
        Client c;
        // Unlike a read, a write with a refused status does not throw when its body is JSON. The
        // caller gets the object and has to look for its error key.
        c.peer.queue({500, "application/json", "{\"error\":\"duplicate\"}"});
        const Json reply = test::await(c.db.post(QStringLiteral("users"), j("{'id': '1'}")));
        QCOMPARE(jsonToText(reply["error"]), QStringLiteral("duplicate"));
        c.peer.queue({409, "application/json", "{\"error\":\"x\"}"});
        QVERIFY(test::await(c.db.update(QStringLiteral("users"), 1, j("{'a': '1'}"))).contains("error"));
    }

    void replyIsDecodedByItsCharset_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name");
        // Each row gives the raw bytes of the reply and the text that must result. The letter ë is
        // c3 ab in UTF-8 and the single byte eb in ISO-8859-1, so a wrong choice of charset
        // changes the name.
        QTest::newRow("utf-8 named") << QByteArray("application/json; charset=utf-8")
                                     << QByteArray("{\"n\":\"zo\xc3\xab\"}") << QStringLiteral("zo\u00eb");
        // The parameter name and the charset are matched without regard to case, and the quotes
        // around the value are removed.
        QTest::newRow("quoted, other case") << QByteArray("application/json; Charset=\"UTF-8\"")
                                            << QByteArray("{\"n\":\"zo\xc3\xab\"}") << QStringLiteral("zo\u00eb");
        QTest::newRow("none named: ISO-8859-1")
            << QByteArray("application/json") << QByteArray("{\"n\":\"zo\xeb\"}") << QStringLiteral("zo\u00eb");
        // With no content type the default applies to UTF-8 bytes as well: c3 and ab turn into two
        // characters, Ã and «, instead of one ë.
        QTest::newRow("utf-8 bytes read as ISO-8859-1")
            << QByteArray() << QByteArray("{\"n\":\"zo\xc3\xab\"}") << QStringLiteral("zo\u00c3\u00ab");
        QTest::newRow("latin1 named") << QByteArray("text/plain; charset=iso-8859-1")
                                      << QByteArray("{\"n\":\"zo\xeb\"}") << QStringLiteral("zo\u00eb");
    }

    void replyIsDecodedByItsCharset() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        Client c;
        c.peer.queue({200, contentType, body});
        QCOMPARE(jsonToText(test::await(c.db.get(QStringLiteral("users"), {.id = 1}))["n"]), name);
    }

    void aBodyThatIsNotJsonFailsEvenAfterOk() {
        Client c;
        c.peer.queue({200, "text/html", "<html>oops</html>"});
        QVERIFY(!errorOf(c.db.get(QStringLiteral("users"))).isEmpty());
        // The same page is queued again because each call uses up one reply. A delete with status
        // 200 must fail too, since its outcome cannot be read from HTML.
        c.peer.queue({200, "text/html", "<html>oops</html>"});
        QVERIFY(!errorOf(c.db.del(QStringLiteral("users"), 3)).isEmpty());
        // A refused write whose body is no JSON (a gateway's page) is a refusal all the same.
        c.peer.queue({500, "text/html", "<html>oops</html>"});
        const Json refused = test::await(c.db.del(QStringLiteral("users"), 3));
        // The page is turned into an error object with the status 500 and the page's text without
        // its tags, so the caller sees "oops" and no markup.
        QCOMPARE(jsonToText(refused["error"]), QStringLiteral("The server refused the request (500): oops"));
        // The refusal becomes an exception at this point: del returns the error object, and
        // requireAccepted throws on it.
        QVERIFY_THROWS_EXCEPTION(Error, requireAccepted(refused));
        // A refusal that is already JSON is handed on unchanged, without the status text added
        // above.
        c.peer.queue({409, "application/json", R"({"error":"a record with this id exists"})"});
        QCOMPARE_JSON(test::await(c.db.post(QStringLiteral("users"), j("{'id': '3'}"))),
                      j("{'error': 'a record with this id exists'}"));
    }

    void aFilterThatIsNotTextFailsBeforeSending() {
        Client c;
        // The first filter is valid and the second is the number 3, so one wrong value fails the
        // whole call. The request count of zero below shows that nothing was sent before the
        // failure.
        QVERIFY(!errorOf(c.db.get(QStringLiteral("users"), {.filters = j("{'email': 'a', 'age': 3}")})).isEmpty());
        QCOMPARE(c.peer.requests().size(), 0);
    }

    void countFallsBackWhenTheBackendDoesNotAnswerIt_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("expected"); // -1: no count
        // A usable count needs status 200 and a JSON object whose total is a number. The other
        // rows each break one of these conditions and must give no count, without throwing as get
        // does on a 404.
        QTest::newRow("answered") << 200 << QByteArray("{\"total\":25}") << qint64(25);
        QTest::newRow("not found") << 404 << QByteArray("not found") << qint64(-1);
        QTest::newRow("a list instead") << 200 << QByteArray("[{\"id\":\"1\"}]") << qint64(-1);
        QTest::newRow("not json") << 200 << QByteArray("<?php") << qint64(-1);
        // The text "25" is not converted, although other values in these records are numbers
        // written as text.
        QTest::newRow("total not a number") << 200 << QByteArray("{\"total\":\"25\"}") << qint64(-1);
    }

    void countFallsBackWhenTheBackendDoesNotAnswerIt() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, expected);
        Client c;
        c.peer.queue({status, "application/json", body});
        const auto total = test::await(c.db.count(QStringLiteral("expenses")));
        // A count cannot be negative, so -1 can stand for the missing value without hiding a real
        // one.
        QCOMPARE(total.value_or(-1), expected);
    }

    void theTokenCrossesNoNetworkInClear_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        // The scheme https is accepted for a remote host, while http is accepted for this machine
        // alone. The host is judged by its parsed name or address.
        QTest::newRow("https") << "https://backend.example.org/database.php" << true;
        QTest::newRow("loopback v4") << "http://127.0.0.1:8470/database.php" << true;
        QTest::newRow("loopback range") << "http://127.2.3.4/database.php" << true;
        QTest::newRow("localhost") << "http://localhost:8470/database.php" << true;
        QTest::newRow("loopback v6") << "http://[::1]:8470/database.php" << true;
        QTest::newRow("plain http elsewhere") << "http://backend.example.org/database.php" << false;
        QTest::newRow("private address") << "http://10.0.0.5/database.php" << false;
        // This host begins with the digits of the loopback address but is an ordinary domain name,
        // so a prefix comparison would wrongly allow it.
        QTest::newRow("lookalike host") << "http://127.0.0.1.example.org/database.php" << false;
        QTest::newRow("any address") << "http://0.0.0.0:1/database.php" << false;
        // A loopback host does not make up for another scheme.
        QTest::newRow("other scheme") << "ftp://127.0.0.1/database.php" << false;
        QTest::newRow("empty") << "" << false;
    }

    void theTokenCrossesNoNetworkInClear() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(Db::safeEndpoint(url), allowed);
    }

    void aPlainHttpBackendElsewhereIsRefusedBeforeSending() {
        // 0.0.0.0 would reach this machine if the check let it through, never the network.
        Db db(QStringLiteral("http://0.0.0.0:1/database.php"), QStringLiteral("http://0.0.0.0:1/auth"), {});
        QVERIFY(errorOf(db.get(QStringLiteral("users"))).contains(QStringLiteral("https://")));
        QString accountError;
        // The account call does not return a Json task, so errorOf cannot take it and the catch is
        // written out. If nothing is thrown, the text stays empty and the check below fails.
        try {
            test::await(db.account(QStringLiteral("login"), j("{'email': 'a@b.c'}")));
        } catch (const Error &e) {
            accountError = e.message();
        }
        QVERIFY(accountError.contains(QStringLiteral("https://")));
    }

    void aTransportFailureIsAnError() {
        quint16 port;
        {
            // The port is read while the server still holds it, and the end of this scope closes
            // the server. Nothing should then be listening on that port when the request goes out.
            RecordingServer closed; // its port is free again once it is gone
            port = quint16(QUrl(closed.baseUrl()).port());
        }
        Db db(QStringLiteral("http://127.0.0.1:%1/database.php").arg(port), {}, {});
        // A write reports a refused status in its returned JSON, but without any reply there is
        // nothing to return, so it must throw.
        QVERIFY(!errorOf(db.post(QStringLiteral("users"), j("{'id': '1'}"))).isEmpty());
    }

    // A connection closed before the announced length is a failure, also when what arrived
    // parses: a cut list must not read as an empty one (a login would then say "Incorrect
    // email or password"), a cut write must not read as done.
    void aReplyCutAfterItsStatusIsAnError_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("reply");
        // The second argument of ok is the announced length. Here two bytes arrive out of 500, and
        // those two parse as a valid empty list, so the JSON parser alone would not notice the
        // cut.
        QTest::newRow("get: [] of 500 bytes")
            << "get" << QByteArray("/database.php?path=users/get/") << RawHttpServer::ok("[]", 500);
        QTest::newRow("post: {} of 100 bytes")
            << "post" << QByteArray("/database.php?path=users/post/") << RawHttpServer::ok("{}", 100);
        // No body byte arrives at all, although the headers with status 200 promise 40.
        QTest::newRow("update: headers only")
            << "update" << QByteArray("/database.php?path=users/patch/4") << RawHttpServer::ok("", 40);
    }
    void aReplyCutAfterItsStatusIsAnError() {
        QFETCH(QString, op);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, reply);
        RawHttpServer peer;
        peer.setReply(target, reply);
        Db db(peer.baseUrl() + QStringLiteral("/database.php"), {}, [] { return Client::tokenTask(); });
        const QString table = QStringLiteral("users");
        // The conditional evaluates just the branch that matches op, so each row starts a single
        // call.
        const QString error = op == QLatin1String("get")    ? errorOf(db.get(table))
                              : op == QLatin1String("post") ? errorOf(db.post(table, j("{'id': '4'}")))
                                                            : errorOf(db.update(table, 4, j("{'a': 'b'}")));
        // One request at the expected target shows that the call reached the peer and that the
        // failed write was not sent a second time.
        QCOMPARE(peer.requestCount(target), 1);
        QVERIFY2(!error.isEmpty(), "a cut reply was taken for a whole one");
    }

    // A peer that goes quiet fails the request after the stall time-out, whether it said
    // nothing at all or stopped half-way through the body; one that is slow but keeps
    // sending is waited for, however long the whole reply takes.
    void aQuietPeerFailsAfterTheStallTimeOut_data() {
        QTest::addColumn<int>("kind"); // 0 silent, 1 stops after the head and 3 body bytes, 2 trickles
        QTest::addColumn<bool>("fails");
        QTest::newRow("silent") << 0 << true;
        QTest::newRow("stops mid-body") << 1 << true;
        QTest::newRow("slow but steady") << 2 << false;
    }
    void aQuietPeerFailsAfterTheStallTimeOut() {
        QFETCH(int, kind);
        QFETCH(bool, fails);
        // The limit is short to keep the test quick, yet five times the 200 ms pause of the
        // trickle, which leaves room for a slow machine.
        constexpr int stallMs = 1000;
        RawHttpServer peer;
        const QByteArray body = "[{\"id\":\"1\",\"name\":\"Amina\"},{\"id\":\"2\",\"name\":\"Bashir\"}]";
        peer.setReply("/database.php?path=users/get/", RawHttpServer::ok(body));
        // The proxy stands between Db and the peer: the peer holds a complete, valid reply, and
        // the proxy alone decides how it is delivered.
        test::FaultProxy proxy(quint16(QUrl(peer.baseUrl()).port()));
        // Trickle: 14 pieces of the body, 200 ms apart: nearly three seconds, never a second quiet.
        proxy.spoil("users/get", kind == 0   ? test::Fault::stall(-1)
                                 : kind == 1 ? test::Fault::stall(3)
                                             : test::Fault::trickle(4, 200));
        // The address is the proxy's, not the peer's, or the faults would be bypassed. The last
        // argument sets the stall time-out in milliseconds.
        Db db(
            proxy.baseUrl() + QStringLiteral("/database.php"), {}, [] { return Client::tokenTask(); }, nullptr,
            stallMs);
        // The 30 seconds bound the test itself, so a request that never ends is reported as a
        // failure and does not block the run.
        const test::Ended end = test::endsWithin(db.get(QStringLiteral("users")), 30000);
        QVERIFY2(end.finished, "the request hung");
        if (fails) {
            QCOMPARE(end.error, QStringLiteral("The server sent nothing for 1 seconds; the request was stopped."));
            // The lower bound shows that the request was not dropped early. The upper bound of ten
            // seconds is loose enough for a busy machine and still well under the 30 second limit.
            QVERIFY2(end.elapsedMs >= stallMs && end.elapsedMs < 10 * stallMs,
                     qPrintable(QString::number(end.elapsedMs)));
        } else {
            QCOMPARE(end.error, QString());
            // The body has 54 bytes, so pieces of 4 make 14 sends and more than two seconds in
            // all. Passing twice the limit shows that the clock measures silence and not the
            // length of the whole reply.
            QVERIFY2(end.elapsedMs > 2 * stallMs, "the trickle was not slow enough to show anything");
        }
    }
};

QTEST_GUILESS_MAIN(TestDb)
#include "test_db.moc"
