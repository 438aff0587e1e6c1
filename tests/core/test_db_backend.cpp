// The remote data client against the real backend server: every operation the app uses.

#include "backend_server.h"
#include "core/app_context.h"
#include "core/base/error.h"
#include "core/net/db.h"
#include "core/session/session_token.h"
#include "test_util.h"

#include <QDir>
#include <QTest>

using namespace tolvane;
using tolvane::test::BackendServer;
using tolvane::test::j;

namespace {

// Keeps the order of the list, so a comparison with the result checks the server's sorting as well
// as which records came back.
QStringList ids(const Json &list) {
    QStringList out;
    for (const auto &r : list)
        out << jsonToText(r["id"]);
    return out;
}

} // namespace

// The slots share one server and one signed-in client, and Qt Test runs them in the order they are
// declared. Data stays between slots, so the totals hold only while each slot keeps to its own
// table: a new sign-up in an earlier slot would break the count of three in users(), and a second
// mail would break accounts().
class TestDbBackend : public QObject {
    Q_OBJECT
    std::unique_ptr<BackendServer> m_backend;
    std::unique_ptr<AppContext> m_context;
    QTemporaryDir m_dir;

    // Valid only between initTestCase() and cleanupTestCase(); outside that span m_context is
    // null.
    Db &db() { return m_context->db(); }

private slots:
    // The server comes first because the context is built from the settings it returns. A failed
    // QVERIFY leaves this function at once, and Qt Test then skips the other slots, so none of
    // them runs without a session.
    void initTestCase() {
        m_backend = std::make_unique<BackendServer>();
        Settings s;
        s.cacheDir = m_dir.filePath(QStringLiteral("cache"));
        s.configDir = m_dir.filePath(QStringLiteral("config"));
        s.secretStore = QStringLiteral("memory");
        m_context = std::make_unique<AppContext>(m_backend->settings(s));
        // An administrator's session: the rights that reach every table the app uses.
        const QString session = m_backend->signUp(QStringLiteral("boss@example.org"), QStringLiteral("boss-pass"));
        // The session was issued before this call and the same text is stored after it, so the
        // slots rely on the new rights reaching a session that is already open.
        QVERIFY(m_backend->makeAdmin(QStringLiteral("boss@example.org")));
        test::await(m_context->sessionToken().set(session));
    }

    void cleanupTestCase() {
        // The client goes before the server it talks to. Both are gone before m_dir, which deletes
        // the cache and config folders when the test object is destroyed.
        m_context.reset();
        m_backend.reset();
    }

    void users() {
        const QString users = QStringLiteral("users");
        // The third argument becomes the id. Records show it as the text 012345, while get, put
        // and update take the number 12345. Never write the leading zero in a C++ number: 012345
        // is octal there and means 5349.
        m_backend->signUp(QStringLiteral("amina@example.org"), QStringLiteral("amina-pass"), QStringLiteral("012345"));
        Json agent =
            j("{'id': '22334455', 'name': 'ali', 'email': 'ali@example.org', 'role': 'agent', 'status': 'active'}");
        // A refused post does not throw; it returns an object with an "error" key. Success
        // therefore has to be checked before the id is read.
        const Json added = test::await(db().post(users, agent));
        QVERIFY(!added.contains("error"));
        const QString agentId = jsonToText(added["id"]); // the server draws it
        QVERIFY(agentId != QStringLiteral("22334455"));
        QVERIFY(test::await(db().post(users, agent)).contains("error")); // the same address again
        // Nobody's password is written through the records, not even by an administrator.
        QVERIFY(test::await(db().post(users, j("{'id': '77', 'email': 'x@example.org', 'password': 'h1'}")))
                    .contains("error"));

        // The administrators' search looks the account up by e-mail.
        const Json found = test::await(db().get(users, {.filters = j("{'email': 'amina@example.org'}")}));
        QCOMPARE(ids(found), QStringList{QStringLiteral("012345")});
        // A search without a match gives an empty array, while a lookup by an unknown id, such as
        // 99 below, gives null.
        QCOMPARE_JSON(test::await(db().get(users, {.filters = j("{'email': 'nobody@example.org'}")})), Json::array());
        // Agents: role and status.
        QCOMPARE(ids(test::await(db().get(users, {.filters = j("{'role': 'agent', 'status': 'active'}")}))),
                 QStringList{agentId});
        // By the number the id denotes; no reply carries a password.
        const Json amina = test::await(db().get(users, {.id = 12345}));
        QCOMPARE(jsonToText(amina["email"]), QStringLiteral("amina@example.org"));
        QVERIFY(!amina.contains("password"));
        QVERIFY(test::await(db().get(users, {.id = 99})).is_null());
        // The three are boss, amina and ali; the two refused posts added no record.
        QCOMPARE(test::await(db().get(users)).size(), 3u);

        // An administrator's edit sends no password; the user still logs in.
        test::await(db().put(users, 12345, j("{'name': 'amina w', 'role': 'editor', 'status': 'inactive'}")));
        // The device list is stored as text that happens to hold JSON. It must come back as the
        // same characters, not as a parsed array.
        Json devices = Json::object();
        devices["devices"] = R"([{"id":"4 pc"}])";
        test::await(db().update(users, 12345, devices));
        // One read checks both writes: the name from the put must have survived the update, which
        // sent only devices.
        const Json edited = test::await(db().get(users, {.id = 12345}));
        QCOMPARE(jsonToText(edited["name"]), QStringLiteral("amina w"));
        QCOMPARE(jsonToText(edited["devices"]), QStringLiteral("[{\"id\":\"4 pc\"}]"));
        QVERIFY(!m_backend->login(QStringLiteral("amina@example.org"), QStringLiteral("amina-pass")).isEmpty());

        // The drawn id arrives as text but the calls take a number. toLongLong() gives 0 for text
        // that is not a number, so this works only with numeric ids.
        test::await(db().del(users, agentId.toLongLong()));
        QVERIFY(test::await(db().get(users, {.id = agentId.toLongLong()})).is_null());
    }

    void questionnaires() {
        const QString q = QStringLiteral("questionnaires");
        // Flags, counts and lists all travel as text in this record, hence the comparisons with
        // "false" and "[]" below.
        Json record = j("{'id': '0123456', 'name': 'Water', 'respondents': '8', 'locked': 'false', 'password': '',"
                        " 'gpsEnabled': 'false', 'questions': '[]', 'location': '[]'}");
        test::await(db().post(q, record));
        test::await(db().update(q, 123456, j("{'location': '[{}]'}")));
        // `locked` follows the lock itself: an update does not set it.
        QVERIFY(test::await(db().update(q, 123456, j("{'locked': 'true'}"))).contains("error"));
        // Read after the refused update, to show that it left `locked` alone, that the earlier
        // change of location stayed, and that questions, never sent again, kept its value.
        const Json back = test::await(db().get(q, {.id = 123456}));
        QCOMPARE(jsonToText(back["locked"]), QStringLiteral("false"));
        QCOMPARE(jsonToText(back["location"]), QStringLiteral("[{}]"));
        QCOMPARE(jsonToText(back["questions"]), QStringLiteral("[]"));
    }

    void transactions() {
        // The app only reads transactions; they come in through the server's import.
        Json list = Json::array();
        // Ids run from 500 to 522. Only 500 is APPROVED, which leaves 22 verified rows. The user
        // number is i % 3, so user 1 gets i = 1, 4, 7, 10, 13, 16, 19 and 22: eight rows.
        for (int i = 0; i < 23; ++i) {
            Json t = Json::object();
            t["id"] = std::to_string(500 + i);
            t["userName"] = "user" + std::to_string(i % 3);
            t["userId"] = std::to_string(i % 3);
            t["amount"] = i;
            t["status"] = i == 0 ? "APPROVED" : "verified";
            t["date"] = "2024-03-09 10:15:30.123";
            list.push_back(t);
        }
        QTemporaryDir dir;
        test::writeFile(dir.filePath(QStringLiteral("t.json")), QByteArray::fromStdString(list.dump()));
        QString out;
        // The import writes to the data folder of the server that is already running, so the reads
        // below also show that it picks up rows added this way. The exit code 0 means success.
        QCOMPARE(BackendServer::run({QStringLiteral("import"), m_backend->dataDir(), QStringLiteral("transactions"),
                                     dir.filePath(QStringLiteral("t.json"))},
                                    &out),
                 0);

        const QString t = QStringLiteral("transactions");
        QCOMPARE(test::await(db().get(t)).size(), 23u);
        const Json verified = j("{'status': 'verified'}");
        QCOMPARE(test::await(db().get(t, {.filters = verified, .limit = 10, .offset = 0})).size(), 10u);
        // The filter applies before the paging. Verified rows start at 501, so offset 20 lands on
        // 521 and only two rows are left of the ten asked for.
        QCOMPARE(ids(test::await(db().get(t, {.filters = verified, .limit = 10, .offset = 20}))),
                 QStringList({QStringLiteral("521"), QStringLiteral("522")}));
        // The count may be absent. The fallback of -1 can never equal a real count, so a missing
        // answer fails the comparison.
        QCOMPARE(test::await(db().count(t, verified)).value_or(-1), qint64(22));
        QCOMPARE(test::await(db().get(t, {.filters = j("{'userId': '1'}")})).size(), 8u);
    }

    void expenses() {
        const QString e = QStringLiteral("expenses");
        // Ids are padded to five digits, 00000 to 00011, and dated 1 to 12 March at 09:00. Odd
        // numbers are "Car wash", even ones "Rent".
        for (int i = 0; i < 12; ++i) {
            Json x = Json::object();
            x["id"] = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')).toStdString();
            x["name"] = i % 2 ? "Car wash" : "Rent";
            x["details"] = "";
            x["amount"] = "12,50";
            x["status"] = "PENDING";
            x["date"] = QStringLiteral("2024-03-%1T09:00:00.000").arg(i + 1, 2, 10, QLatin1Char('0')).toStdString();
            x["userName"] = "amina";
            x["userId"] = "012345";
            test::await(db().post(e, x));
        }
        // The search ignores case: "car" finds "Car wash". The end date covers its whole day,
        // since 00009, dated 10 March at 09:00, is expected although the limit reads midnight.
        // 00011, on 12 March, falls outside.
        const Json filters =
            j("{'search': 'car', 'startDate': '2024-03-02T00:00:00.000', 'endDate': '2024-03-10T00:00:00.000'}");
        QCOMPARE(ids(test::await(db().get(e, {.filters = filters, .limit = 10, .offset = 0}))),
                 QStringList({"00001", "00003", "00005", "00007", "00009"}));
        QCOMPARE(test::await(db().count(e, filters)).value_or(-1), qint64(5));
        QCOMPARE(test::await(db().get(e, {.limit = 10, .offset = 10})).size(), 2u);

        test::await(db().put(
            e, 3,
            j("{'name': 'Fuel', 'details': 'd', 'amount': '9', 'status': 'PAID', 'date': '2024-03-04T10:00:00.000'}")));
        const Json edited = test::await(db().get(e, {.id = 3}));
        QCOMPARE(jsonToText(edited["userName"]), QStringLiteral("amina")); // kept: not sent
        QCOMPARE(jsonToText(edited["status"]), QStringLiteral("PAID"));
        test::await(db().del(e, 3));
        QCOMPARE(test::await(db().get(e)).size(), 11u);
    }

    // The accounts endpoint: its refusals come back with their status and the server's words.
    void accounts() {
        Json login = Json::object();
        login["email"] = "boss@example.org";
        // The login body carries the result of sha(), not the password's own words.
        login["password"] = toStd(BackendServer::sha(QStringLiteral("not the password")));
        const AccountReply wrong = test::await(db().account(QStringLiteral("login"), login));
        // A refusal does not throw here: the reply holds both the status and the body, so the
        // caller can show the server's text.
        QCOMPARE(wrong.status, 401);
        QCOMPARE(jsonToText(member(wrong.body, "error")), QStringLiteral("Incorrect email or password"));
        // The address must belong to an account, here the one from initTestCase(). The outbox is
        // counted as a whole below, so no other slot may cause a mail.
        const AccountReply sent =
            test::await(db().account(QStringLiteral("reset/request"), j("{'email': 'boss@example.org'}")));
        QVERIFY(sent.accepted());
        // The mail goes after the answer.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(m_backend->outboxDir()).entryList({QStringLiteral("*.eml")}, QDir::Files).size(),
                                  1, 5000);
    }

    // A get has no room for an error in its result, so it throws; a post returns an object and
    // puts the error there. A separate Db is used so that the shared session stays intact.
    void aWrongTokenFailsGetsAndMarksWrites() {
        // The token is supplied by a function that returns a task. The inner lambda captures
        // nothing, and must not: its closure is gone once the call returns, while the coroutine
        // may still be running.
        Db wrong(m_backend->databaseUrl(), m_backend->authUrl(),
                 [] { return []() -> QCoro::Task<QString> { co_return QStringLiteral("wrongtoken"); }(); });
        try {
            test::await(wrong.get(QStringLiteral("users")));
            // QFAIL also leaves the slot, so the post below is not tried after this failure.
            QFAIL("a get with a wrong token succeeded");
        } catch (const Error &e) {
            // The user reads what to do, not the server's bare "unauthorized".
            QCOMPARE(e.message(), kSessionEnded);
        }
        QCOMPARE(jsonToText(test::await(wrong.post(QStringLiteral("users"), j("{'id': '5'}")))["error"]),
                 kSessionEnded);
    }
};

// Runs without a GUI. The .moc file has to be included below because the Q_OBJECT class is defined
// in a .cpp file.
QTEST_GUILESS_MAIN(TestDbBackend)
#include "test_db_backend.moc"
