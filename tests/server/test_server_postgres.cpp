// tolvane-server over PostgreSQL: two server processes over one database serve the same
// data (sessions, limits, one record per id, publications), and migrate copies a SQLite
// store whole or not at all. Needs the run's PostgreSQL server (test_postgres.h): without it
// the test fails and says so.

#include "backend_server.h"
#include "common/submissions.h"
#include "test_postgres.h"
#include "test_util.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace tolvane;
using tolvane::test::BackendServer;
using tolvane::test::j;

namespace {

struct Answer {
    int status = 0;
    Json body;
};

Answer call(const BackendServer &s, const std::string &method, const std::string &path, const std::string &body,
            const QString &credential) {
    httplib::Client c(s.baseUrl().toStdString());
    c.set_url_encode(false);
    c.set_read_timeout(60, 0);
    httplib::Headers h;
    if (!credential.isEmpty()) h.emplace("Authorization", "Bearer " + credential.toStdString());
    const auto r = method == "GET" ? c.Get(path, h) : c.Post(path, h, body, "application/json");
    if (!r) return {-1, Json()};
    return {r->status, Json::parse(r->body, nullptr, false)};
}

Answer get(const BackendServer &s, const std::string &path, const QString &credential) {
    return call(s, "GET", path, {}, credential);
}
Answer post(const BackendServer &s, const std::string &path, const Json &body, const QString &credential = {}) {
    return call(s, "POST", path, body.dump(), credential);
}

// Runs `work(i)` on `n` threads at once (released together) and waits for them.
void together(int n, const std::function<void(int)> &work) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < n)
                std::this_thread::yield();
            work(i);
        });
    for (auto &t : threads)
        t.join();
}

// One statement on the database of `url`; the first value of its answer.
std::string scalar(const std::string &url, const std::string &sql) {
    std::unique_ptr<PGconn, void (*)(PGconn *)> c(PQconnectdb(url.c_str()), PQfinish);
    PGresult *r = PQexec(c.get(), sql.c_str());
    const std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "ERROR";
    PQclear(r);
    return v;
}

} // namespace

class TestServerPostgres : public QObject {
    Q_OBJECT
    std::string m_url; // the database both servers share
    std::unique_ptr<BackendServer> m_a, m_b;

private slots:
    void initTestCase() {
        try {
            m_url = test::newDatabase();
            const QStringList shared{QStringLiteral("--database"), QString::fromStdString(m_url)};
            m_a = std::make_unique<BackendServer>(shared);
            m_b = std::make_unique<BackendServer>(shared);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "\n%s\n", e.what()); // on a line of its own
            QFAIL(e.what());
        }
    }

    void cleanupTestCase() {
        m_a.reset();
        m_b.reset();
    }

    void aSessionMadeOnOneServesOnTheOther() {
        const QString session =
            m_a->signUp(QStringLiteral("amina@x.org"), QStringLiteral("pw"), QStringLiteral("20001"));
        QCOMPARE(get(*m_b, "/database.php?path=users/get/20001", session).status, 200);
        // The administrator made through A's folder is one on B at once.
        QVERIFY(m_a->makeAdmin(QStringLiteral("amina@x.org")));
        QCOMPARE(get(*m_b, "/database.php?path=users/get/", session).status, 200);
        // Logged out on B: gone on A too.
        QCOMPARE(post(*m_b, "/auth/logout", Json::object(), session).status, 200);
        QCOMPARE(get(*m_a, "/database.php?path=users/get/20001", session).status, 401);
    }

    // Failed logins count across the servers: the 5th in a row, wherever it came, holds the
    // address up on both.
    void loginLimitsHoldAcrossServers() {
        m_a->signUp(QStringLiteral("bob@x.org"), QStringLiteral("right"));
        const Json wrong{{"email", "bob@x.org"},
                         {"password", BackendServer::sha(QStringLiteral("wrong")).toStdString()}};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(post(i % 2 ? *m_b : *m_a, "/auth/login", wrong).status, 401);
        QVERIFY(m_a->login(QStringLiteral("bob@x.org"), QStringLiteral("right")).isEmpty());
        QVERIFY(m_b->login(QStringLiteral("bob@x.org"), QStringLiteral("right")).isEmpty());
        const Answer a = post(*m_b, "/auth/login", wrong);
        QCOMPARE(a.status, 429);
        QVERIFY(a.body.value("retryAfter", 0) > 0);
    }

    // Posts of one id sent to both servers at once: one is added, every other is a 409. The
    // same for sign-ups of one e-mail address.
    void oneOfManyConcurrentPostsOfAnIdWins() {
        for (int round = 0; round < 5; ++round) {
            const std::string id = std::to_string(7000 + round);
            std::atomic<int> added{0}, taken{0}, other{0};
            together(8, [&](int i) {
                const BackendServer &s = i % 2 ? *m_b : *m_a;
                const int status =
                    post(s, "/database.php?path=expenses/post/", Json{{"id", id}, {"by", i}}, s.token()).status;
                ++(status == 201 ? added : status == 409 ? taken : other);
            });
            QCOMPARE(other.load(), 0);
            QCOMPARE(added.load(), 1);
            QCOMPARE(taken.load(), 7);
        }
        std::atomic<int> signedUp{0};
        together(6, [&](int i) {
            try {
                (i % 2 ? *m_b : *m_a).signUp(QStringLiteral("same@x.org"), QStringLiteral("pw"));
                ++signedUp;
            } catch (const std::runtime_error &) {
            }
        });
        QCOMPARE(signedUp.load(), 1);
        QCOMPARE(scalar(m_url, "SELECT count(*) FROM records WHERE tbl = 'users' AND forms->>'email' = 'same@x.org'"),
                 std::string("1"));
    }

    // Publications to one questionnaire from both servers at once: every submission is kept.
    void concurrentPublicationsLoseNothing() {
        const Json questionnaire{{"id", "600"},
                                 {"name", "Q"},
                                 {"password", ""},
                                 {"questions", R"([{"id": "q1", "question": "?", "responses": []}])"}};
        QCOMPARE(post(*m_a, "/database.php?path=questionnaires/post/", questionnaire, m_a->token()).status, 201);
        const int publishers = 8, each = 5;
        std::atomic<int> refused{0};
        together(publishers, [&](int p) {
            for (int k = 0; k < each; ++k) {
                const std::string sid = "s-" + std::to_string(p) + "-" + std::to_string(k);
                Json body{{"questions", Json::array()},
                          {"submissions", Json::array({Json{{"entry", Json{{"userId", "u"}, {"submissionId", sid}}},
                                                            {"answers", Json::array({Json::array({"q1", sid})})}}})}};
                const BackendServer &s = (p + k) % 2 ? *m_b : *m_a;
                if (post(s, "/database.php?path=questionnaires/publish/600", body, s.token()).status != 200) ++refused;
            }
        });
        QCOMPARE(refused.load(), 0);
        const Json stored = get(*m_b, "/database.php?path=questionnaires/get/600", m_b->token()).body;
        const Json questions = Json::parse(stored.value("questions", std::string("[]")));
        QCOMPARE(questions.at(0).at("responses").size(), size_t(publishers * each));
        QCOMPARE(Json::parse(stored.value("location", std::string("[]"))).size(), size_t(publishers * each));
    }

    // Answers through one link, sent to two servers at once, never pass its maximum, and a
    // resend to the other server is stored once.
    void aLinksMaximumHoldsAcrossServers() {
        QCOMPARE(post(*m_a, "/database.php?path=questionnaires/post/",
                      Json{{"id", "700"}, {"name", "Q"}, {"questions", R"([{"id":"q1","type":"openEnded"}])"}},
                      m_a->token())
                     .status,
                 201);
        const Answer link =
            post(*m_b, "/database.php?path=questionnaires/share/700", Json{{"maxAnswers", 10}}, m_b->token());
        QCOMPARE(link.status, 201);
        const std::string path = "/q/" + link.body["code"].get<std::string>();
        std::mutex m;
        std::vector<std::string> taken;
        std::atomic<int> closed{0}, other{0};
        together(16, [&](int i) {
            for (int k = 0; k < 2; ++k) {
                const std::string sid = submissions::newId();
                const Answer r = call(i % 2 ? *m_a : *m_b, "POST", path, "sid=" + sid + "&q.q1=hello+" + sid, {});
                if (r.status == 200) {
                    std::lock_guard lock(m);
                    taken.push_back(sid);
                } else if (r.status == 410) {
                    ++closed;
                } else {
                    ++other;
                }
            }
        });
        QCOMPARE(int(taken.size()), 10);
        QCOMPARE(closed.load(), 22);
        QCOMPARE(other.load(), 0);
        QCOMPARE(call(*m_a, "POST", path, "sid=" + taken[0] + "&q.q1=again", {}).status, 200);
        const Json stored = get(*m_b, "/database.php?path=questionnaires/get/700", m_b->token()).body;
        QCOMPARE(submissions::count(stored), size_t(10));
        QCOMPARE(get(*m_a, "/database.php?path=questionnaires/links/700", m_a->token()).body[0]["answers"].get<int>(),
                 10);
    }

    // migrate copies every table of a SQLite store, in its order; into a database that holds a
    // store already it copies nothing, and the source stays as it was.
    void migrateCopiesAStoreWholeOrNotAtAll() {
        BackendServer source; // SQLite
        const QString session =
            source.signUp(QStringLiteral("cy@x.org"), QStringLiteral("pw"), QStringLiteral("30001"));
        QVERIFY(source.makeAdmin(QStringLiteral("cy@x.org")));
        for (const char *r : {"{'id': '3', 'name': 'c', 'date': '2024-03-01'}",
                              "{'id': '1', 'name': 'a', 'amount': 1e20}", "{'id': '2', 'name': 'b\\tB'}"})
            QCOMPARE(post(source, "/database.php?path=expenses/post/", j(r), source.token()).status, 201);
        QCOMPARE(post(source, "/database.php?path=questionnaires/post/", j("{'id': '9', 'password': 'sesame'}"),
                      source.token())
                     .status,
                 201);
        QCOMPARE(post(source, "/database.php?path=questionnaires/post/",
                      Json{{"id", "10"}, {"questions", R"([{"id":"q1","type":"openEnded"}])"}}, source.token())
                     .status,
                 201);
        const std::string shared =
            "/q/" + post(source, "/database.php?path=questionnaires/share/10", Json::object(), source.token())
                        .body["code"]
                        .get<std::string>();
        QCOMPARE(call(source, "POST", shared, "sid=" + submissions::newId() + "&q.q1=from+the+web", {}).status, 200);
        QCOMPARE(post(source, "/auth/reset/request", Json{{"email", "cy@x.org"}}).status, 200);
        QVERIFY(!source.takeMailedCode(QStringLiteral("cy@x.org")).isEmpty()); // the code is kept once it is mailed
        const QString db = QDir(source.dataDir()).filePath(QStringLiteral("records.db"));
        source.killHard(); // a copy reads what a running server has written; here nothing moves
        const QByteArray before = test::readFile(db);

        const QString target = QString::fromStdString(test::newDatabase());
        QString out;
        QCOMPARE(BackendServer::run({QStringLiteral("migrate"), QStringLiteral("--from"), source.dataDir(),
                                     QStringLiteral("--to"), target},
                                    &out),
                 0);
        for (const char *line : {"records\t6", "submissions\t1", "share_links\t1", "credentials\t1", "sessions\t1",
                                 "reset_codes\t1", "locks\t1", "audit\t"})
            QVERIFY2(out.contains(QLatin1String(line)), qPrintable(out));
        QCOMPARE(test::readFile(db), before);

        // Served from PostgreSQL, the copy answers as the store did.
        BackendServer copy({QStringLiteral("--database"), target});
        QCOMPARE(names(get(copy, "/database.php?path=expenses/get/", copy.token()).body),
                 QStringList({"c", "a", "b\tB"}));
        QCOMPARE(names(get(copy, "/database.php?path=expenses/get/&amount=1.0e%2B20", copy.token()).body),
                 QStringList({"a"}));
        QCOMPARE(names(get(copy, "/database.php?path=expenses/get/&endDate=2024-03-01", copy.token()).body),
                 QStringList({"c"}));
        QCOMPARE(get(copy, "/database.php?path=users/get/30001", session).status, 200); // the session came along
        QVERIFY(!copy.login(QStringLiteral("cy@x.org"), QStringLiteral("pw")).isEmpty());
        QCOMPARE(
            post(copy, "/database.php?path=questionnaires/check-lock/9", Json{{"password", "sesame"}}, session).status,
            200);
        QCOMPARE(post(copy, "/database.php?path=expenses/post/", j("{'id': '4'}"), copy.token()).status, 201);
        // The link and its answer came along; a new link is numbered after it.
        QCOMPARE(submissions::count(get(copy, "/database.php?path=questionnaires/get/10", copy.token()).body),
                 size_t(1));
        QCOMPARE(call(copy, "POST", shared, "sid=" + submissions::newId() + "&q.q1=after", {}).status, 200);
        QVERIFY(post(copy, "/database.php?path=questionnaires/share/10", Json::object(), copy.token()).body["id"] ==
                Json(2));
        QCOMPARE(names(get(copy, "/database.php?path=expenses/get/&limit=1&offset=3", copy.token()).body, "id"),
                 QStringList({"4"})); // added after the copied ones

        // Again into the same database: refused, nothing added.
        const std::string records = scalar(target.toStdString(), "SELECT count(*) FROM records");
        QVERIFY(BackendServer::run({QStringLiteral("migrate"), QStringLiteral("--from"), source.dataDir(),
                                    QStringLiteral("--to"), target},
                                   &out) != 0);
        QVERIFY2(out.contains(QStringLiteral("already holds a store")), qPrintable(out));
        QCOMPARE(scalar(target.toStdString(), "SELECT count(*) FROM records"), records);
        QCOMPARE(test::readFile(db), before);
    }

    // Accounts that already share an address (a store from before addresses were unique) are
    // copied as they are and named, for the administrator to settle.
    void migrateNamesAccountsThatShareAnAddress() {
        BackendServer source;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("users.json"));
        test::writeFile(file, "[{\"id\":\"801\",\"email\":\"dup@x.org\"},{\"id\":\"802\",\"email\":\"Dup@x.org.\"},"
                              "{\"id\":\"803\",\"email\":\"solo@x.org\"}]");
        QCOMPARE(BackendServer::run({QStringLiteral("import"), source.dataDir(), QStringLiteral("users"), file}), 0);
        source.killHard();
        QString out;
        QCOMPARE(BackendServer::run({QStringLiteral("migrate"), QStringLiteral("--from"), source.dataDir(),
                                     QStringLiteral("--to"), QString::fromStdString(test::newDatabase())},
                                    &out),
                 0);
        QVERIFY2(out.contains(QStringLiteral("share an e-mail address")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("801\tdup@x.org")) && out.contains(QStringLiteral("802\tDup@x.org.")),
                 qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("803")), qPrintable(out));
    }

    // A copy that fails part of the way adds nothing: here the source's failure counts hold a
    // text where PostgreSQL takes a number, and they are copied after the records.
    void migrateLeavesNoHalfCopy() {
        BackendServer source;
        QCOMPARE(post(source, "/database.php?path=expenses/post/", j("{'id': '1'}"), source.token()).status, 201);
        source.killHard();
        const QString db = QDir(source.dataDir()).filePath(QStringLiteral("records.db"));
        sqlite3 *h = nullptr;
        QCOMPARE(sqlite3_open(db.toUtf8().constData(), &h), SQLITE_OK);
        QCOMPARE(sqlite3_exec(h, "INSERT INTO strikes(key, count, last) VALUES('login:x', 'many', 1)", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
        sqlite3_close(h);
        const QByteArray before = test::readFile(db);

        const std::string target = test::newDatabase();
        QString out;
        QVERIFY(BackendServer::run({QStringLiteral("migrate"), QStringLiteral("--from"), source.dataDir(),
                                    QStringLiteral("--to"), QString::fromStdString(target)},
                                   &out) != 0);
        QVERIFY2(out.contains(QStringLiteral("integer")), qPrintable(out));
        QCOMPARE(scalar(target, "SELECT count(*) FROM records"), std::string("0"));
        QCOMPARE(test::readFile(db), before);

        // A database that cannot be reached: said so, without the password.
        QVERIFY(BackendServer::run({QStringLiteral("migrate"), QStringLiteral("--from"), source.dataDir(),
                                    QStringLiteral("--to"),
                                    QStringLiteral("postgresql://someone:hunter2@/nodb?host=/nonexistent")},
                                   &out) != 0);
        QVERIFY2(out.contains(QStringLiteral("someone:***@")) && !out.contains(QStringLiteral("hunter2")),
                 qPrintable(out));
    }

private:
    static QStringList names(const Json &list, const char *member = "name") {
        QStringList out;
        for (const auto &r : list)
            out << QString::fromStdString(r.value(member, std::string()));
        return out;
    }
};

QTEST_GUILESS_MAIN(TestServerPostgres)
#include "test_server_postgres.moc"
