// tolvane-server as its operators meet it: health and metrics (read back with Prometheus's own
// text parser), the access log, a stop in the middle of a burst of writes, and backups taken
// while it writes.

#include "backend_server.h"
#include "test_util.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using namespace tolvane;
using tolvane::test::BackendServer;
using tolvane::test::j;

namespace {

// A server run by the test itself, on a data folder it names, so that it can be stopped with
// a signal and started again on the same store.
class OwnServer {
public:
    OwnServer(const QString &dir, const QString &token) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOLVANE_API_TOKEN"), token);
        m_process.setProcessEnvironment(env);
        m_process.start(BackendServer::binary(),
                        {QStringLiteral("serve"), QStringLiteral("--data"), dir, QStringLiteral("--port"),
                         QStringLiteral("0"), QStringLiteral("--access-log"), QStringLiteral("off")});
        static const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
        QByteArray out;
        while (m_url.isEmpty() && m_process.waitForReadyRead(30000)) {
            out += m_process.readAllStandardOutput();
            if (const auto m = listening.match(QString::fromUtf8(out)); m.hasMatch()) m_url = m.captured(1);
        }
        if (m_url.isEmpty())
            throw std::runtime_error("the server did not start: " + m_process.readAllStandardError().toStdString());
    }
    ~OwnServer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    std::string url() const { return m_url.toStdString(); }
    // SIGTERM; the exit code once it has stopped (-1: it did not within `ms`).
    int terminate(int ms) {
        m_process.terminate();
        if (!m_process.waitForFinished(ms)) return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
    QString m_url;
};

// Posts expenses with fresh ids on one keep-alive connection until told to stop or the server
// goes; the ids it was told were added.
struct Writer {
    std::thread thread;
    std::vector<int> acked;
    Writer(const std::string &url, const std::string &token, int first, std::atomic<bool> &stop) {
        thread = std::thread([this, url, token, first, &stop] {
            httplib::Client c(url);
            c.set_read_timeout(30, 0);
            const httplib::Headers h{{"Authorization", "Bearer " + token}};
            for (int id = first; !stop && id < first + 100000; ++id) {
                const auto r = c.Post("/database.php?path=expenses/post/", h,
                                      Json{{"id", std::to_string(id)}, {"name", "fuel"}, {"amount", id}}.dump(),
                                      "application/json");
                if (!r) break; // the server has gone
                if (r->status == 201) acked.push_back(id);
            }
        });
    }
};

std::set<int> storedIds(const std::string &url, const std::string &token) {
    httplib::Client c(url);
    const auto r = c.Get("/database.php?path=expenses/get/", {{"Authorization", "Bearer " + token}});
    std::set<int> ids;
    if (!r || r->status != 200) return ids;
    for (const auto &e : Json::parse(r->body))
        ids.insert(std::stoi(e["id"].get<std::string>()));
    return ids;
}

} // namespace

class TestServerOps : public QObject {
    Q_OBJECT
private slots:
    void healthAndMetricsFromAllowedAddresses() {
        BackendServer server;
        httplib::Client local(server.baseUrl().toStdString());
        auto r = local.Get("/healthz");
        QVERIFY(r && r->status == 200);
        QVERIFY(Json::parse(r->body) == Json::parse(R"({"status":"ok"})"));

        // Some traffic to count: a sign-up, a failed login, a publication of two answers.
        const QString session = server.signUp(QStringLiteral("amina@x.org"), QStringLiteral("pw"));
        local.Post("/auth/login", Json{{"email", "amina@x.org"}, {"password", std::string(64, 'a')}}.dump(),
                   "application/json");
        const httplib::Headers user{{"Authorization", "Bearer " + session.toStdString()}};
        local.Post("/database.php?path=questionnaires/post/", user, R"({"id":"77","name":"Q","questions":"[]"})",
                   "application/json");
        const Json publication =
            j("{'questions': [{'id': 'q1', 'question': 'Age?', 'type': 'openEnded', 'responses': []}], "
              "'submissions': [{'entry': {'submissionId': 's1'}, 'answers': [['q1', '30']]}, "
              "{'entry': {'submissionId': 's2'}, 'answers': [['q1', '41']]}]}");
        r = local.Post("/database.php?path=questionnaires/publish/77", user, publication.dump(), "application/json");
        QVERIFY2(r && r->status == 200, r ? r->body.c_str() : "no answer");

        r = local.Get("/metrics");
        QVERIFY(r && r->status == 200);
        QVERIFY(r->get_header_value("Content-Type").starts_with("text/plain; version=0.0.4"));
        // Read back with Prometheus's own parser: every family and sample it can read.
        QTemporaryDir dir;
        auto readSamples = [&]() -> Json {
            const auto answer = local.Get("/metrics");
            if (!answer || answer->status != 200) return Json::object();
            test::writeFile(dir.filePath(QStringLiteral("metrics.txt")), QByteArray::fromStdString(answer->body));
            QProcess parse;
            parse.start(QStringLiteral("/usr/bin/python3"), // Debian's, which sees python3-prometheus-client
                        {QStringLiteral("-c"), QStringLiteral(R"(
import json, sys
from prometheus_client.parser import text_string_to_metric_families
out = {}
for family in text_string_to_metric_families(open(sys.argv[1]).read()):
    for s in family.samples:
        key = s.name + json.dumps(s.labels, sort_keys=True)
        out[key] = s.value
print(json.dumps(out))
)"),
                         dir.filePath(QStringLiteral("metrics.txt"))});
            if (!parse.waitForFinished(30000) || parse.exitCode() != 0) {
                qWarning("metrics parser: %s", parse.readAllStandardError().constData());
                return Json::object();
            }
            return Json::parse(parse.readAllStandardOutput().toStdString());
        };
        // A request is counted once its answer has gone out, which may be just after the client
        // has read it: the last one's count may need a moment.
        const std::string published =
            R"(tolvane_requests_total{"route": "/database.php questionnaires/publish", "status": "200"})";
        Json samples;
        QTRY_VERIFY_WITH_TIMEOUT((samples = readSamples()).contains(published), 5000);
        auto value = [&](const std::string &key) { return samples.contains(key) ? samples[key].get<double>() : -1.0; };
        QCOMPARE(value(R"(tolvane_requests_total{"route": "/auth/signup", "status": "201"})"), 1.0);
        QCOMPARE(value(R"(tolvane_requests_total{"route": "/database.php questionnaires/publish", "status": "200"})"),
                 1.0);
        QCOMPARE(value(R"(tolvane_failed_logins_total{})"), 1.0);
        QCOMPARE(value(R"(tolvane_answers_added_total{})"), 2.0);
        QCOMPARE(value(R"(tolvane_sessions{})"), 1.0);
        QVERIFY(value(R"(tolvane_open_connections{})") >= 1.0);
        QCOMPARE(value(R"(tolvane_request_duration_seconds_count{"route": "/auth/login"})"), 1.0);
        QCOMPARE(value(R"(tolvane_request_duration_seconds_bucket{"le": "+Inf", "route": "/auth/login"})"), 1.0);
        // A made-up table is no series of its own. (A request is counted once its answer has
        // gone out, which may be just after the client has read it.)
        local.Get("/database.php?path=made_up_table/get/", user);
        QTRY_VERIFY_WITH_TIMEOUT(local.Get("/metrics")->body.find("/database.php other/get") != std::string::npos,
                                 5000);
        QVERIFY(local.Get("/metrics")->body.find("made_up_table") == std::string::npos);

        // From an address the settings do not name: only with the API token.
        BackendServer elsewhere({QStringLiteral("--metrics-from"), QStringLiteral("192.0.2.1")});
        httplib::Client other(elsewhere.baseUrl().toStdString());
        QCOMPARE(other.Get("/metrics")->status, 403);
        QCOMPARE(other.Get("/healthz")->status, 403);
        QCOMPARE(other.Get("/metrics", {{"Authorization", "Bearer " + elsewhere.token().toStdString()}})->status, 200);
    }

    void oneLogLinePerRequestWithoutSecrets() {
        BackendServer server;
        const QString session = server.signUp(QStringLiteral("amina@x.org"), QStringLiteral("secret-pass"));
        httplib::Client c(server.baseUrl().toStdString());
        const auto r = c.Get("/database.php?path=users/get/&email=amina%40x.org&limit=5",
                             {{"Authorization", "Bearer " + session.toStdString()}});
        QVERIFY(r);
        const std::string id = r->get_header_value("X-Request-Id");
        QVERIFY(!id.empty());
        QTRY_VERIFY_WITH_TIMEOUT(server.errorOutput().contains(QString::fromStdString(id)), 5000);
        const QString log = server.errorOutput();
        QString line;
        for (const QString &l : log.split(u'\n'))
            if (l.contains(QString::fromStdString(id))) line = l;
        static const QRegularExpression form(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ \\S+ 127\\.0\\.0\\.1 GET /database\\.php "
                           "users/get \\[email,limit\\] 200 [0-9.]+ms$"));
        QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
        // Neither a credential, nor a value the request carried, nor a record.
        for (const QString &secret :
             {session, BackendServer::sha(QStringLiteral("secret-pass")), QStringLiteral("amina")})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
        QVERIFY(log.contains(QStringLiteral("POST /auth/signup 201")));
    }

    void aStopLosesNoAcknowledgedWrite() {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        QString token;
        QCOMPARE(BackendServer::run({QStringLiteral("init"), data}, &token), 0);
        token = token.trimmed();
        std::vector<int> acked;
        {
            OwnServer server(data, token);
            std::atomic<bool> stop{false};
            std::vector<std::unique_ptr<Writer>> writers;
            for (int w = 0; w < 4; ++w)
                writers.push_back(std::make_unique<Writer>(server.url(), token.toStdString(), 1 + w * 100000, stop));
            QTest::qWait(1500);
            QCOMPARE(server.terminate(20000), 0); // in the middle of the burst
            stop = true;
            for (auto &w : writers) {
                w->thread.join();
                acked.insert(acked.end(), w->acked.begin(), w->acked.end());
            }
        }
        QVERIFY2(acked.size() > 20, "writes were acknowledged before the stop");
        OwnServer again(data, token);
        const std::set<int> stored = storedIds(again.url(), token.toStdString());
        for (int id : acked)
            QVERIFY2(stored.count(id), qPrintable(QStringLiteral("acknowledged %1 is missing").arg(id)));
    }

    void aBackupDuringWritesHoldsAConsistentState() {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data")), copy = dir.filePath(QStringLiteral("copy.db")),
                      restored = dir.filePath(QStringLiteral("restored"));
        QString token;
        QCOMPARE(BackendServer::run({QStringLiteral("init"), data}, &token), 0);
        token = token.trimmed();
        OwnServer server(data, token);
        std::atomic<bool> stop{false};
        Writer writer(server.url(), token.toStdString(), 1, stop); // one connection: ids are committed in order
        QTest::qWait(800);
        QString out;
        QCOMPARE(BackendServer::run({QStringLiteral("backup"), data, copy}, &out), 0);
        QTest::qWait(300);
        stop = true;
        writer.thread.join();
        QVERIFY(!QFileInfo::exists(copy + ".part"));

        QVERIFY(BackendServer::run({QStringLiteral("restore"), copy, data}, &out) != 0); // never over a store
        QCOMPARE(BackendServer::run({QStringLiteral("restore"), copy, restored}, &out), 0);
        const QString newToken = out.split(u'\n', Qt::SkipEmptyParts).last().trimmed();
        OwnServer back(restored, newToken);
        const std::set<int> stored = storedIds(back.url(), newToken.toStdString());
        // A snapshot of writes made one after another: the first ones, without a gap, and
        // fewer than were made in all.
        QVERIFY(!stored.empty());
        QCOMPARE(*stored.begin(), 1);
        QCOMPARE(*stored.rbegin(), int(stored.size()));
        QVERIFY(stored.size() < writer.acked.size());
    }

    void aBackupOfADatabaseSaysHowInstead() {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        QCOMPARE(BackendServer::run({QStringLiteral("init"), data}), 0);
        test::writeFile(data + "/database", "postgresql://tolvane:hush@db.example.org/tolvane\n");
        QString out;
        QCOMPARE(BackendServer::run({QStringLiteral("backup"), data, dir.filePath(QStringLiteral("x.db"))}, &out), 1);
        QVERIFY2(out.contains(QStringLiteral("pg_dump -Fc")) && out.contains(QStringLiteral("pg_restore")),
                 qPrintable(out));
        QVERIFY(!out.contains(QStringLiteral("hush")));
    }
};

QTEST_GUILESS_MAIN(TestServerOps)
#include "test_server_ops.moc"
