// The research workflows without a window: against the real backend server behind a relay
// that refuses or cuts chosen replies, and the scripted model server. A refusal reaches the
// user as a failure in the screen's words and leaves nothing local that the server refused;
// a second start while a run is under way is refused and writes nothing twice.

#include "backend_server.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/research/answers.h"
#include "core/research/research_workflows.h"
#include "core/store/offdb.h"
#include "fault_proxy.h"
#include "scripted_model_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace tolvane;
using test::Fault;
using test::j;

Q_DECLARE_METATYPE(tolvane::test::Fault)
Q_DECLARE_METATYPE(tolvane::Json)

namespace {

const QString kTable = QStringLiteral("questionnaires");

Json user() {
    return j("{'id':'7','name':'Amina','email':'amina@example.org','role':'user','api_key':'KEY123'}");
}

Json questionnaire(const std::string &id) {
    Json record = j("{'name':'Wells','respondents':'3','locked':'false','gpsEnabled':'false','password':'',"
                    "'location':'[]','questions':[{'id':'q1','type':'option','chartType':'Pie','question':'Deep?',"
                    "'options':['Yes','No'],'responses':['Yes'],'summary':{}}]}");
    record["id"] = id;
    return record;
}

// The backend behind a relay, the model, and one computer's context against them, logged in.
struct Site {
    test::BackendServer backend;
    test::FaultProxy link{quint16(backend.port())};
    test::ScriptedModelServer model;
    test::TestContext ctx{&model, [this](Settings &s) {
                              s = backend.settings(s);
                              s.databaseUrl = link.baseUrl() + QStringLiteral("/database.php");
                              s.networkStallTimeoutMs = 2000;
                              s.stallTimeoutMs = 2000;
                              s.summaryPauseMs = 10;
                              s.imagePauseMs = 5;
                          }};

    Site() {
        ctx.login(user());
        ctx.useSession(backend.signUp(QStringLiteral("amina@example.org"), QStringLiteral("pw"), QStringLiteral("7")));
    }
    AppContext &context() { return *ctx.context; }
    OFFDB &store() { return ctx.context->offdb(); }
    Json local() {
        test::await(store().flush());
        return test::await(store().get(kTable, QString()));
    }
    Json server(qint64 id) {
        GetArgs args;
        args.id = id;
        return test::await(ctx.context->db().get(kTable, args));
    }
};

// Waits for the run under way to end: the failure's message, or a null string when it
// finished.
QString outcome(Workflow &workflow) {
    QSignalSpy failed(&workflow, &Workflow::failed);
    if (!QTest::qWaitFor([&] { return !workflow.running(); }, 20000)) return QStringLiteral("(still running)");
    return failed.isEmpty() ? QString() : failed.last().at(0).toString();
}

} // namespace

class TestResearchWorkflows : public QObject {
    Q_OBJECT
private slots:
    // Each backend call of a research workflow refused or cut: the failure the user reads, and
    // nothing local that the server refused (the local table as it was, the server's copy
    // untouched by a refused write).
    void refusals_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message"); // empty: a cut connection, any reason after the prefix

        const QList<test::NamedFault> faults = test::workflowFaults(2);
        for (const auto &f : faults) {
            const QString reason = QString::fromUtf8(f.error);
            const QString fetchReason =
                f.error ? QStringLiteral("Failed to fetch data: ") + QString::fromUtf8(f.fault.body) : QString();
            QTest::addRow("publish, first write %s", f.name)
                << "publish first" << QByteArray("questionnaires/post/") << f.fault << reason;
            QTest::addRow("publish, later write %s", f.name)
                << "publish again" << QByteArray("questionnaires/publish/") << f.fault << reason;
            QTest::addRow("publish, lookup %s", f.name)
                << "publish first" << QByteArray("questionnaires/get/") << f.fault << fetchReason;
            QTest::addRow("download %s", f.name) << "download" << QByteArray("questionnaires/get/") << f.fault
                                                 << (f.error ? QStringLiteral("Failed: ") + fetchReason : QString());
        }
    }
    void refusals() {
        QFETCH(QString, flow);
        QFETCH(QByteArray, request);
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        Site site;
        Db &db = site.context().db();
        Json published = questionnaire("5551234");
        published["questions"] = dumpCompact(published["questions"]);
        if (flow != QLatin1String("publish first")) requireAccepted(test::await(db.post(kTable, published)));
        Json local = questionnaire("5551234");
        local["questions"][0]["responses"] = j("['Yes', 'No']");
        if (flow != QLatin1String("download")) test::await(site.store().post(kTable, local));
        const Json localBefore = site.local();
        site.link.spoil(request, fault);

        QString failure;
        if (flow == QLatin1String("download")) {
            QuestionnaireDownloadWorkflow download(site.context());
            QVERIFY(download.start(5551234));
            failure = outcome(download);
        } else {
            QuestionnairePublishWorkflow publish(site.context());
            QVERIFY(publish.start(std::make_shared<Json>(local)));
            failure = outcome(publish);
        }
        QVERIFY(site.link.spoiledCount() > 0);
        if (message.isEmpty()) {
            const QString prefix = flow == QLatin1String("download") ? QStringLiteral("Failed: ") : QString();
            QVERIFY2(failure.startsWith(prefix) && failure.size() > prefix.size() &&
                         !failure.contains(QStringLiteral("parse"), Qt::CaseInsensitive),
                     qPrintable(failure));
        } else {
            QCOMPARE(failure, message);
        }

        QCOMPARE_JSON(site.local(), localBefore);
        site.link.clearRules();
        Json server = site.server(5551234);
        if (server.is_object()) server.erase("ownerId"); // the account that posted it, the server's own
        // A cut reply may follow a write the server made; a refused one leaves its copy as it was.
        if (!message.isEmpty() && flow == QLatin1String("publish again")) QCOMPARE_JSON(server, published);
        if (!message.isEmpty() && flow == QLatin1String("publish first")) QVERIFY(server.is_null());
    }

    // A second start while a run is under way is refused (start returns false), and what the
    // run writes is written once.
    void doubleStarts_data() {
        QTest::addColumn<QString>("flow");
        for (const char *flow :
             {"publish", "download", "save", "delete", "submission", "generation", "summaries", "report", "images"})
            QTest::newRow(flow) << flow;
    }
    void doubleStarts() {
        QFETCH(QString, flow);
        Site site;
        site.model.setFallback(test::ModelAnswer::text(QStringLiteral("Fine.")).after(100));
        const Json record = questionnaire("5551234");
        if (flow == QLatin1String("publish")) {
            test::await(site.store().post(kTable, record));
            QuestionnairePublishWorkflow publish(site.context());
            const int before = site.link.requestCount();
            const auto shared = std::make_shared<Json>(record);
            QVERIFY(publish.start(shared));
            QVERIFY(!publish.start(shared));
            QCOMPARE(outcome(publish), QString());
            // The lookup, the questionnaire, the lookup after it, and its one answer.
            QCOMPARE(site.link.requestCount() - before, 4);
            QVERIFY(site.server(5551234).is_object());
        } else if (flow == QLatin1String("download")) {
            Json published = record;
            published["questions"] = dumpCompact(published["questions"]);
            requireAccepted(test::await(site.context().db().post(kTable, published)));
            QuestionnaireDownloadWorkflow download(site.context());
            QVERIFY(download.start(5551234));
            QVERIFY(!download.start(5551234));
            QCOMPARE(outcome(download), QString());
            QCOMPARE(int(site.local().size()), 1);
        } else if (flow == QLatin1String("save")) {
            QuestionnaireSaveWorkflow save(site.context());
            const QString reply = QString::fromStdString(record.dump());
            QVERIFY(save.start(reply));
            QVERIFY(!save.start(reply));
            QCOMPARE(outcome(save), QString());
            QCOMPARE(int(site.local().size()), 1);
        } else if (flow == QLatin1String("delete")) {
            test::await(site.store().post(kTable, record));
            test::await(site.store().post(kTable, questionnaire("5551235")));
            QuestionnaireDeleteWorkflow remove(site.context());
            QVERIFY(remove.start(QStringLiteral("5551234")));
            QVERIFY(!remove.start(QStringLiteral("5551234")));
            QCOMPARE(outcome(remove), QString());
            QCOMPARE(int(site.local().size()), 1);
        } else if (flow == QLatin1String("submission")) {
            test::await(site.store().post(kTable, record));
            auto shared = std::make_shared<Json>(record);
            AnswerSubmissionWorkflow submit(site.context());
            QVERIFY(submit.start(shared, AnswerMap{{0, Json("No")}}, Json("7")));
            QVERIFY(!submit.start(shared, AnswerMap{{0, Json("No")}}, Json("7")));
            QCOMPARE(outcome(submit), QString());
            const Json stored = site.local()[0];
            QCOMPARE_JSON(stored["questions"][0]["responses"], j("['Yes', 'No']"));
            // The earlier answer had no entry: it gets one of its own.
            QCOMPARE(int(parseJson(stored["location"].get<std::string>()).size()), 2);
            QCOMPARE_JSON(*shared, stored);
        } else if (flow == QLatin1String("generation")) {
            QuestionnaireGenerationWorkflow generate(site.context());
            QSignalSpy finished(&generate, &QuestionnaireGenerationWorkflow::finished);
            QVERIFY(generate.start(QStringLiteral("Wells")));
            QVERIFY(!generate.start(QStringLiteral("Wells")));
            QCOMPARE(outcome(generate), QString());
            QCOMPARE(site.model.requestCount(), 1);
            QCOMPARE(finished.count(), 1);
        } else if (flow == QLatin1String("summaries")) {
            test::await(site.store().post(kTable, record));
            auto shared = std::make_shared<Json>(record);
            SummaryRunWorkflow summarise(site.context());
            QVERIFY(summarise.start(shared));
            QVERIFY(!summarise.start(shared));
            QCOMPARE(outcome(summarise), QString());
            QCOMPARE(site.model.requestCount(), 1);
            QCOMPARE_JSON(site.local()[0]["questions"][0]["summary"], j("{'totalResponses': 1, 'details': 'Fine.'}"));
        } else if (flow == QLatin1String("report")) {
            site.model.setFallback(
                test::ModelAnswer::text(QStringLiteral("{\"title\": \"Wells\", \"totalRespondents\": 3, "
                                                       "\"Introduction\": \"I\", \"Findings\": [\"F\"], "
                                                       "\"Conclusion\": \"C\", \"Recommendations\": [\"R\"]}"))
                    .after(100));
            ReportDocWorkflow report(site.context());
            QVERIFY(report.start(record));
            QVERIFY(!report.start(record));
            QCOMPARE(outcome(report), QString());
            QCOMPARE(site.model.requestCount(), 1);
            QVERIFY(QFile::exists(site.ctx.settings.documentsDir + QStringLiteral("/Wells.docx")));
        } else {
            ReportImagesWorkflow images(site.context());
            QSignalSpy progress(&images, &Workflow::progress);
            auto render = [](const Json &, int) { return QByteArray("png"); };
            QVERIFY(images.start(record, render));
            QVERIFY(!images.start(record, render));
            QCOMPARE(outcome(images), QString());
            QCOMPARE(progress.count(), 1);
            QCOMPARE(QDir(site.ctx.settings.documentsDir + QStringLiteral("/Wells")).entryList(QDir::Files),
                     QStringList{QStringLiteral("question_0.png")});
        }
    }

    // Changes made one after another on a screen are never refused: each is queued at once,
    // one `finished` follows the lot, and the last change is what the store holds.
    void writesAreNeverRefused() {
        Site site;
        Json record = questionnaire("5551234");
        test::await(site.store().post(kTable, record));
        QuestionnaireWriteWorkflow writes(site.context());
        QSignalSpy finished(&writes, &QuestionnaireWriteWorkflow::finished);
        for (const char *chart : {"Bar", "Pie", "Bar"}) {
            record["questions"][0]["chartType"] = chart;
            writes.write(record);
        }
        QVERIFY(finished.wait(5000));
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        QCOMPARE_JSON(site.local(), Json::array({record}));
    }

    // The summary run reports each question once its summary is in the shared record, and a
    // run whose workflow has gone stores nothing more.
    void summaryRunSteps() {
        Site site;
        site.model.setFallback(test::ModelAnswer::text(QStringLiteral("Fine.")));
        Json record = questionnaire("5551234");
        record["questions"].push_back(record["questions"][0]);
        record["questions"][1]["id"] = "q2";
        record["questions"][1]["responses"] = Json::array();
        test::await(site.store().post(kTable, record));
        auto shared = std::make_shared<Json>(record);
        SummaryRunWorkflow summarise(site.context());
        QStringList steps;
        QList<Json> seen;
        connect(&summarise, &Workflow::progress, &summarise, [&](const QString &step) {
            steps << step;
            seen << *shared;
        });
        QSignalSpy finished(&summarise, &SummaryRunWorkflow::finished);
        QVERIFY(summarise.start(shared));
        QCOMPARE(outcome(summarise), QString());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0), (QVariantList{0, 1})); // one question asked, none failed
        QCOMPARE(steps, (QStringList{"Question 1 of 2 summarised", "Question 2 of 2 summarised"}));
        QCOMPARE_JSON(seen.at(0)["questions"][0]["summary"], j("{'totalResponses': 1, 'details': 'Fine.'}"));
        QCOMPARE_JSON(seen.at(1)["questions"][1]["summary"],
                      j("{'totalResponses': 0, 'details': 'No responses yet.'}"));
        QCOMPARE(site.model.requestCount(), 1); // the unanswered question is not sent

        // Gone while the model works on the first question: nothing more is asked or stored.
        site.model.setFallback(test::ModelAnswer::text(QStringLiteral("Late.")).after(200));
        auto again = std::make_shared<Json>(record);
        auto *gone = new SummaryRunWorkflow(site.context());
        QVERIFY(gone->start(again));
        QVERIFY(site.model.waitForRequests(2, 5000));
        delete gone;
        QTest::qWait(400);
        QCOMPARE(site.model.requestCount(), 2);
        QCOMPARE_JSON(*again, record);
        QCOMPARE_JSON(site.local()[0]["questions"], seen.at(1)["questions"]);
    }

    // One submission: the answers join each question's responses (a list answer as one sorted
    // list), and an entry joins the record's location list, numbered after the earlier ones.
    void answeredRecord_data() {
        QTest::addColumn<Json>("location"); // null: the record has none
        QTest::addColumn<int>("responseIndex");
        QTest::newRow("no location yet") << Json() << 0;
        QTest::newRow("empty location text") << Json("") << 0;
        QTest::newRow("location text that is no JSON") << Json("lat=1") << 0;
        QTest::newRow("two earlier submissions") << Json("[{\"responseIndex\":0},{\"responseIndex\":1}]") << 2;
        QTest::newRow("a list, not a text") << j("[{'responseIndex': 0}]") << 1;
    }
    void answeredRecord() {
        QFETCH(Json, location);
        QFETCH(int, responseIndex);
        Json record = j("{'id': '1', 'questions': [{'id': 'q1', 'responses': []}, {'id': 'q2'}, {'id': 'q3'}]}");
        if (!location.is_null()) record["location"] = location;
        const AnswerMap answers{{0, j("['y', 'x']")}, {1, Json(3)}};
        const Json out =
            tolvane::answeredRecord(record, answers, Json("7"), QStringLiteral("2024-01-02 03:04:05.000"), "S");
        QCOMPARE_JSON(out["questions"], j("[{'id': 'q1', 'responses': [['x', 'y']], 'responseIds': ['S']},"
                                          " {'id': 'q2', 'responses': ['3'], 'responseIds': ['S']},"
                                          " {'id': 'q3', 'responses': [], 'responseIds': []}]"));
        QCOMPARE_JSON(out["pendingSubmissions"], j("['S']"));
        QVERIFY(out["location"].is_string());
        const Json locations = parseJson(out["location"].get<std::string>());
        QCOMPARE(int(locations.size()), responseIndex + 1);
        Json entry = j("{'userId': '7', 'latitude': 0.0, 'longitude': 0.0, 'responseIndex': 0, "
                       "'timestamp': '2024-01-02 03:04:05.000', 'submissionId': 'S'}");
        entry["responseIndex"] = responseIndex;
        QCOMPARE_JSON(locations.back(), entry);
    }
};

QTEST_MAIN(TestResearchWorkflows)
#include "test_research_workflows.moc"
