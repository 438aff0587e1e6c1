// Two computers collecting answers to one questionnaire and publishing them to the real
// backend, in many orders: every answer set reaches the backend once, and every computer that
// downloads ends with all of them. A backend killed during a publication loses and doubles
// nothing, and the publication goes on its own once it answers again.

#include "backend_server.h"
#include "common/submissions.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/research/answers.h"
#include "core/research/publication_queue.h"
#include "core/research/publishing.h"
#include "core/research/questionnaire_records.h"
#include "core/research/research_workflows.h"
#include "core/session/session_token.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "fault_proxy.h"
#include "test_context.h"
#include "test_util.h"

#include <QSignalSpy>
#include <QTest>
#include <qfloat16.h>
#include <set>

using namespace tolvane;
using test::j;

namespace {

const QString kTable = QStringLiteral("questionnaires");
// This must stay the number behind the text id in questionnaire(). Downloads and backend lookups
// use the number, while the local store and the queue are asked for its decimal text.
constexpr qint64 kId = 3141592;

// The questions are a list here, as the app holds them, and carry no answers, response ids or
// location yet. Their order matters: answer() fills them by index, and openAnswers() reads the
// open question at index 2.
Json questionnaire() {
    Json record =
        j("{'id':'3141592','name':'Wells','respondents':'30','locked':'false','gpsEnabled':'false','password':'',"
          "'questions':[{'id':'q1','type':'option','chartType':'Pie','question':'Deep?','options':['Yes','No'],'"
          "responses':[],'summary':{}},"
          "{'id':'q2','type':'checkbox','chartType':'Bar','question':'Uses?','options':['Drink','Farm'],'responses':[],"
          "'summary':{}},"
          "{'id':'q3','type':'openEnded','chartType':'Pie','question':'Who?','options':[],'responses':[],'summary':{}}]"
          "}");
    return record;
}

// Returns an empty string on success, the last failure's text, or "(still running)" after 60
// seconds. Call it straight after start(), before the event loop runs again, because the spy
// records only failures emitted from here on.
QString outcome(Workflow &workflow) {
    QSignalSpy failed(&workflow, &Workflow::failed);
    if (!QTest::qWaitFor([&] { return !workflow.running(); }, 60000)) return QStringLiteral("(still running)");
    return failed.isEmpty() ? QString() : failed.last().at(0).toString();
}

// The open answers of a record (each answer set carries a unique one), and checks that the
// answers pair up with submissions that exist, once each.
std::multiset<std::string> openAnswers(const Json &record) {
    const auto ids = submissions::idsOf(record);
    const Json entries = submissions::locationEntries(record);
    // The id set holds a repeated id once, so it comes out smaller than the list: entries s1, s2,
    // s2 give 2 ids against 3 entries.
    if (ids.size() != entries.size()) throw std::runtime_error("a submission id twice: " + entries.dump());
    // The backend keeps the questions as JSON text and the app as a list; both forms are accepted,
    // so one check serves both sides.
    const Json questions =
        record["questions"].is_string() ? parseJson(record["questions"].get<std::string>()) : record["questions"];
    for (const Json &q : questions) {
        const Json responses = q.value("responses", Json::array()), answerIds = q.value("responseIds", Json::array());
        if (responses.size() != answerIds.size()) throw std::runtime_error("answers without ids: " + q.dump());
        // Started afresh for each question, since one submission may answer several questions but
        // each of them only once.
        std::set<std::string> seen;
        for (const Json &id : answerIds) {
            // The first half catches an id with no location entry, the second an id repeated
            // within this question, where insert() reports that nothing was added.
            if (!ids.count(id.get<std::string>()) || !seen.insert(id.get<std::string>()).second)
                throw std::runtime_error("an answer of no submission, or two of one");
        }
    }
    // A multiset keeps doubles: a record holding A1 twice differs from an expected single A1,
    // which a plain set would hide.
    std::multiset<std::string> out;
    for (const Json &answer : questions[2].value("responses", Json::array()))
        out.insert(answer.get<std::string>());
    return out;
}

// One computer: its own store and session, and the record object its screens would hold.
struct Computer {
    QString name;
    QString userId;
    test::TestContext ctx;
    // Null until hold() or reload() has run, so a computer must hold or download the questionnaire
    // before it answers or publishes.
    std::shared_ptr<Json> record;
    // Counts the answer sets given so far and never goes back, which keeps the open answers of one
    // computer unique.
    int answered = 0;

    // databaseUrl is separate from the backend so that a test can put a proxy or a dead address in
    // between while the account is still made on the real backend. Tests that wait for the queue
    // to retry on its own pass a short retryMs.
    Computer(test::BackendServer &backend, const QString &name, const QString &userId, const QString &databaseUrl,
             int retryMs = 30000)
        : name(name), userId(userId), ctx(nullptr, [&](Settings &s) {
              // This replaces the whole settings object, so the overrides below have to come after
              // it.
              s = backend.settings(s);
              s.databaseUrl = databaseUrl;
              s.networkStallTimeoutMs = 5000;
              s.publishRetryMs = retryMs;
          }) {
        Json user = j("{'role':'user','name':'Field worker'}");
        user["id"] = userId.toStdString();
        user["email"] = (name.toLower() + QStringLiteral("@example.org")).toStdString();
        // The local login and the backend account share one user id and email, so the session
        // belongs to the user the app believes is logged in.
        ctx.login(user);
        ctx.useSession(
            backend.signUp(QString::fromStdString(user["email"].get<std::string>()), QStringLiteral("pw"), userId));
    }
    AppContext &context() { return *ctx.context; }
    void hold(Json stored) {
        // The store gets the record before the next statement moves it away; swapping the two
        // would post a moved-from value.
        test::await(context().offdb().post(kTable, stored));
        record = context().questionnaires().share(std::move(stored));
    }
    void reload() {
        // Flushing first means that the record read back includes what a workflow has just
        // written.
        test::await(context().offdb().flush());
        const Json stored = test::await(context().offdb().get(kTable, QString::number(kId)));
        if (!stored.is_object()) throw std::runtime_error("no local record");
        record = context().questionnaires().share(stored);
    }
    void answer(int times) {
        for (int i = 0; i < times; ++i) {
            AnswerMap answers;
            answers[0] = (answered % 2) ? "No" : "Yes";
            // Every third set leaves the checkbox question out. From zero, the sets are Yes
            // without uses, No with uses, Yes with uses, then No without uses again. That question
            // therefore has fewer answers than there are submissions, and position alone cannot
            // pair them.
            if (answered % 3) answers[1] = Json::array({"Farm", "Drink"});
            // The counter goes up only here, after the two choices above have used its old value;
            // the first set of computer A is thus named A1.
            answers[2] = (name + QString::number(++answered)).toStdString();
            AnswerSubmissionWorkflow submit(context());
            if (!submit.start(record, answers, Json(userId.toStdString()))) throw std::runtime_error("not started");
            const QString failure = outcome(submit);
            if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
        }
    }
    QString publish() {
        QuestionnairePublishWorkflow publishing(context());
        publishing.start(record);
        return outcome(publishing);
    }
    QString download() {
        QuestionnaireDownloadWorkflow downloading(context());
        downloading.start(kId);
        // The outcome is kept before reload() swaps the held record for the stored one. If nothing
        // is stored, reload() throws instead of returning the failure.
        const QString failure = outcome(downloading);
        reload();
        return failure;
    }
    int localCopies() {
        test::await(context().offdb().flush());
        int n = 0;
        // An empty id reads the whole table. Ids are compared as text, so a second copy is found
        // whether its id is a number or a string.
        for (const Json &r : test::await(context().offdb().get(kTable, QString())))
            if (jsonToText(r["id"]) == QString::number(kId)) ++n;
        return n;
    }
};

// Reads with the admin session through the backend's own client, independent of either computer's
// settings, link or local copy.
Json serverCopy(test::BackendServer &backend) {
    GetArgs args;
    args.id = kId;
    return test::await(backend.client(backend.adminSession())->get(kTable, args));
}

} // namespace

class TestSync : public QObject {
    Q_OBJECT
private slots:
    // Scripts of two computers, A and B: "A2" = A submits two answer sets, "Ap" = A
    // publishes, "Bd" = B downloads. A holds the questionnaire at the start.
    void interleavings_data() {
        // In each script A publishes before B's first download, since the backend has no record
        // until then, and B downloads before its first other step, since it holds nothing.
        QTest::addColumn<QString>("script");
        // Here A gives A1 and A2, B adds B1 to B3 to its download, and A adds A3 without
        // downloading again. The backend must end with six sets.
        QTest::newRow("publish again without downloading") << "A2 Ap Bd B3 Bp A1 Ap";
        QTest::newRow("alternating publications") << "A2 Ap Bd B3 A1 Bp Ap Bp Ap";
        QTest::newRow("downloads between publications") << "Ap Bd A2 B2 Bp Ap Bd Ad Bp Ap";
        // The repeated Bd checks that downloading a record already held replaces it and leaves one
        // local copy.
        QTest::newRow("downloads of a held record") << "A1 Ap Bd Bd Ad A1 Ap Bd B1 Ad Bp";
        QTest::newRow("nothing answered") << "Ap Bd Bp Ap";
    }
    void interleavings() {
        QFETCH(QString, script);
        test::BackendServer backend;
        Computer a(backend, QStringLiteral("A"), QStringLiteral("71"), backend.databaseUrl());
        Computer b(backend, QStringLiteral("B"), QStringLiteral("72"), backend.databaseUrl());
        a.hold(questionnaire());
        std::multiset<std::string> all;
        for (const QString &step : script.split(u' ')) {
            Computer &who = step[0] == u'A' ? a : b;
            // What follows the letter is p, d, or else a number of answer sets.
            const QString op = step.mid(1);
            if (op == QLatin1String("p")) {
                QCOMPARE(who.publish(), QString());
                // publish() does not reload, so this shows that the workflow cleared the waiting
                // marks in the very object the screens hold.
                QCOMPARE(waitingCount(*who.record), 0);
            } else if (op == QLatin1String("d")) {
                QCOMPARE(who.download(), QString());
                QCOMPARE(who.localCopies(), 1);
            } else {
                const int before = who.answered;
                who.answer(op.toInt());
                // Names match those made in answer(): a first B3 moves answered from 0 to 3 and
                // adds B1, B2 and B3.
                for (int i = before + 1; i <= who.answered; ++i)
                    all.insert((who.name + QString::number(i)).toStdString());
            }
        }
        // Whatever was published since each computer's last publication goes now.
        QCOMPARE(a.publish(), QString());
        QCOMPARE(b.publish(), QString());
        QCOMPARE(openAnswers(serverCopy(backend)), all);
        // Each answer set has exactly one open answer, so the number of submissions must equal the
        // number of collected names.
        QCOMPARE(int(submissions::count(serverCopy(backend))), int(all.size()));
        for (Computer *c : {&a, &b}) {
            QCOMPARE(c->download(), QString());
            QCOMPARE(c->localCopies(), 1);
            QCOMPARE(openAnswers(*c->record), all);
            QCOMPARE(int(submissions::count(*c->record)), int(all.size()));
        }
    }

    // A record written before submissions had ids, on the backend and here, with an answer
    // set that only this computer has: it loads, takes new answers and publishes as it is.
    void recordsWithoutSubmissionIds() {
        test::BackendServer backend;
        Computer a(backend, QStringLiteral("A"), QStringLiteral("71"), backend.databaseUrl());
        Computer b(backend, QStringLiteral("B"), QStringLiteral("72"), backend.databaseUrl());
        Json old = questionnaire();
        old["questions"][0]["responses"] = j("['Yes', 'No']");
        old["questions"][2]["responses"] = j("['old1', 'old2']");
        old["location"] = dumpCompact(j(
            "[{'userId':'71','latitude':0.0,'longitude':0.0,'responseIndex':0,'timestamp':'2026-01-01 10:00:00.000'},"
            "{'userId':'71','latitude':0.0,'longitude':0.0,'responseIndex':1,'timestamp':'2026-01-01 11:00:00.000'}]"));
        Json published = old;
        // Posted in the backend's form, with the questions as text.
        published["questions"] = dumpCompact(published["questions"]);
        requireAccepted(test::await(backend.client(backend.adminSession())->post(kTable, published)));
        // A took one more answer set before it had ids, and never published it.
        Json here = old;
        // The third answer goes to the same two questions and gets a third location entry below,
        // so the three lists still line up from the end.
        here["questions"][0]["responses"].push_back("Yes");
        here["questions"][2]["responses"].push_back("old3");
        Json entries = parseJson(here["location"].get<std::string>());
        entries.push_back(j(
            "{'userId':'71','latitude':0.0,'longitude':0.0,'responseIndex':2,'timestamp':'2026-01-02 09:00:00.000'}"));
        here["location"] = dumpCompact(entries);
        a.hold(here);

        QCOMPARE(b.download(), QString());
        b.answer(1);
        QCOMPARE(b.publish(), QString());
        a.answer(1);
        // A's copy and the backend's must have named old1 and old2 alike, or this publication
        // would add them a second time. Only old3 and A1 are new to the backend.
        QCOMPARE(a.publish(), QString());
        // B has answered nothing since its last publication, so publishing again must double
        // nothing.
        QCOMPARE(b.publish(), QString());
        const std::multiset<std::string> all{"old1", "old2", "old3", "A1", "B1"};
        QCOMPARE(openAnswers(serverCopy(backend)), all);
        for (Computer *c : {&a, &b}) {
            QCOMPARE(c->download(), QString());
            QCOMPARE(openAnswers(*c->record), all);
        }
        QCOMPARE(int(submissions::count(*a.record)), 5);
    }

    // The backend is killed (SIGKILL) during a publication of many answer sets: the
    // publication waits, goes on its own once the backend is back, and the backend ends with
    // each answer set once.
    void backendKilledDuringAPublication() {
        test::BackendServer backend;
        // Only A's traffic passes through the proxy, so its request count tells how far the
        // publication has come.
        test::FaultProxy link{quint16(backend.port())};
        Computer a(backend, QStringLiteral("A"), QStringLiteral("71"), link.baseUrl() + QStringLiteral("/database.php"),
                   300);
        // 2000 answer sets, as answering would have left them.
        Json record = questionnaire();
        std::multiset<std::string> all;
        Json entries = Json::array();
        for (int i = 1; i <= 2000; ++i) {
            const std::string id = submissions::newId(), answer = "A" + std::to_string(i);
            all.insert(answer);
            // One id joins everything that belongs to a set: the answers to questions 0 and 2, the
            // location entry and the waiting mark. Question 1 stays unanswered.
            for (auto [q, value] : {std::pair{0, std::string("Yes")}, std::pair{2, answer}}) {
                record["questions"][q]["responses"].push_back(value);
                record["questions"][q]["responseIds"].push_back(id);
            }
            entries.push_back(Json{{"userId", "71"},
                                   {"latitude", 0.0},
                                   {"longitude", 0.0},
                                   {"responseIndex", i - 1},
                                   {"timestamp", "2026-03-03 10:00:00.000"},
                                   {"submissionId", id}});
            // The first push_back turns the absent field into a list. These ids are what make the
            // set count as waiting.
            record["pendingSubmissions"].push_back(id);
        }
        record["location"] = dumpCompact(entries);
        a.hold(record);
        QCOMPARE(waitingCount(*a.record), 2000);

        QuestionnairePublishWorkflow publishing(a.context());
        QSignalSpy failed(&publishing, &Workflow::failed);
        // Taken before start(), so that only this publication's requests are counted.
        const int before = link.requestCount();
        QVERIFY(publishing.start(a.record));
        // The lookup, the first publication and the lookup after it; then the batches.
        QVERIFY(QTest::qWaitFor([&] { return link.requestCount() - before >= 5 || !publishing.running(); }, 60000));
        // The first three requests come before the batches, so the fifth is the second batch and
        // the kill lands among them. Had the publication already ended, the failure expected below
        // would be absent.
        backend.killHard();
        QVERIFY(QTest::qWaitFor([&] { return !publishing.running(); }, 60000));
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed[0][0].toString().contains(QStringLiteral("will be published when the server answers again")),
                 qPrintable(failed[0][0].toString()));
        QVERIFY(a.context().publications().waiting(QString::number(kId)));
        // All 2000 still wait, even if the backend has stored some batches. Sending those again is
        // harmless to the count, because a submission whose id is already there is skipped.
        QCOMPARE(waitingCount(*a.record), 2000);

        // The spy must exist before the backend returns, or a quick retry could publish unseen.
        QSignalSpy published(&a.context().publications(), &PublicationQueue::published);
        backend.restart();
        QVERIFY(QTest::qWaitFor([&] { return !published.isEmpty(); }, 60000));
        QCOMPARE(openAnswers(serverCopy(backend)), all);
        QCOMPARE(waitingCount(*a.record), 0);
        QVERIFY(!a.context().publications().waiting(QString::number(kId)));
        test::await(a.context().offdb().flush());
        QCOMPARE(test::await(a.context().offdb().get(QStringLiteral("publicationQueue"), QString())), Json::array());
        // The stored copy must be cleared as well as the held one, since that is what the next
        // start reads.
        const Json stored = test::await(a.context().offdb().get(kTable, QString::number(kId)));
        QCOMPARE(waitingCount(stored), 0);
    }

    // A publication left waiting when the app stopped is taken up at the next start.
    void waitingPublicationsOutliveTheApp() {
        test::BackendServer backend;
        Computer a(backend, QStringLiteral("A"), QStringLiteral("71"),
                   QStringLiteral("http://127.0.0.1:9/database.php"), 100);
        a.hold(questionnaire());
        // Answering needs only the local store, so it succeeds although the database address does
        // not answer.
        a.answer(2);
        QVERIFY(a.publish().contains(QStringLiteral("will be published when the server answers again")));
        test::await(a.context().offdb().flush());
        QCOMPARE(int(test::await(a.context().offdb().get(QStringLiteral("publicationQueue"), QString())).size()), 1);

        // The next start on the same store, with the backend answering.
        Settings settings = backend.settings(a.ctx.settings);
        settings.publishRetryMs = 100;
        // The new secret store starts empty, so the session token has to be copied over before
        // resume() can publish as the same user.
        AppContext again(settings, std::make_unique<MemorySecretStore>());
        test::await(again.sessionToken().set(test::await(a.context().sessionToken().read())));
        QSignalSpy published(&again.publications(), &PublicationQueue::published);
        // Nobody starts a workflow here: the publication comes from the queue entry kept in the
        // store. The first context still points at the dead address, so it cannot be the one that
        // publishes.
        test::await(again.publications().resume());
        QVERIFY(QTest::qWaitFor([&] { return !published.isEmpty(); }, 20000));
        // The signal's second argument is the number of answer sets published, here the two given
        // before the restart.
        QCOMPARE(published[0][1].toInt(), 2);
        QCOMPARE(int(submissions::count(serverCopy(backend))), 2);
        test::await(again.offdb().flush());
    }
};

QTEST_GUILESS_MAIN(TestSync)
#include "test_sync.moc"
