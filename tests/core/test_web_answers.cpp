// Respondents answer through a share link in a real browser (headless Chromium, driven by
// tests/web/answer_in_browser.py), against the real backend; the app then downloads the
// questionnaire and counts the answers, and publishes its own beside them.

#include "backend_server.h"
#include "common/submissions.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/research/answers.h"
#include "core/research/questionnaire_records.h"
#include "core/research/research_workflows.h"
#include "core/research/response_counts.h"
#include "core/store/offdb.h"
#include "test_context.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace tolvane;
using test::j;

namespace {

const QString kTable = QStringLiteral("questionnaires");

Json questionnaire(const std::string &id, const std::string &name, const Json &questions) {
    return Json{{"id", id},          {"name", name},
                {"locked", "false"}, {"gpsEnabled", "false"},
                {"password", ""},    {"questions", dumpCompact(questions)}};
}

const Json kWater = j("[{'id':'q1','question':'Tap water?','type':'option','options':['Yes','No']},"
                      "{'id':'q2','question':'Sources','type':'checkbox','options':['Well','River','Tap']},"
                      "{'id':'q3','question':'Comments','type':'openEnded','options':[]}]");

std::string code(Db &db, qint64 id) {
    const Json link = test::await(db.share(id, Json::object()));
    requireAccepted(link);
    return link["code"].get<std::string>();
}

} // namespace

class TestWebAnswers : public QObject {
    Q_OBJECT

private slots:
    void respondentsAnswerInABrowserAndTheAppCountsThem() {
        if (!QFile::exists(QStringLiteral("/usr/bin/chromedriver")))
            QSKIP("needs chromium-driver and python3-selenium (tools/ensure-deps --test)");
        test::BackendServer backend;
        test::TestContext ctx(nullptr, [&](Settings &s) { s = backend.settings(s); });
        ctx.login(j("{'id':'7','name':'Amina','email':'amina@example.org','role':'user'}"));
        ctx.useSession(backend.signUp(QStringLiteral("amina@example.org"), QStringLiteral("pw"), QStringLiteral("7")));
        Db &db = ctx.context->db();
        requireAccepted(test::await(db.post(kTable, questionnaire("1234567", "Water survey", kWater))));
        requireAccepted(test::await(db.post(
            kTable, questionnaire(
                        "7654321", "استبيان المياه",
                        j("[{'id':'a','question':'هل تشرب ماء الصنبور؟','type':'option','options':['نعم','لا']}]")))));
        Json located = questionnaire(
            "5550001", "Wells", j("[{'id':'w','question':'A well here?','type':'option','options':['Yes','No']}]"));
        located["gpsEnabled"] = "true";
        requireAccepted(test::await(db.post(kTable, located)));
        const std::string closed = code(db, 1234567);
        const Json links = test::await(db.shareLinks(1234567));
        requireAccepted(test::await(db.closeLink(1234567, links[0]["id"].get<qint64>())));

        QDir shots(QDir::current().filePath(QStringLiteral("web_form_screens")));
        QVERIFY(shots.mkpath(QStringLiteral(".")));
        const Json scenario{{"base", toStd(backend.baseUrl())},
                            {"links",
                             {{"english", code(db, 1234567)},
                              {"arabic", code(db, 7654321)},
                              {"closed", closed},
                              {"located", code(db, 5550001)}}},
                            {"screenshots", toStd(shots.path())}};
        QTemporaryDir work;
        const QString scenarioFile = work.filePath(QStringLiteral("scenario.json"));
        const QString resultFile = work.filePath(QStringLiteral("result.json"));
        QFile f(scenarioFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(scenario.dump()));
        f.close();

        QProcess browser;
        browser.setProcessChannelMode(QProcess::MergedChannels);
        browser.start(QStringLiteral("/usr/bin/python3"),
                      {qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/tests/web/answer_in_browser.py"),
                       scenarioFile, resultFile});
        QVERIFY(browser.waitForFinished(180000));
        const QString said = QString::fromUtf8(browser.readAll());
        QVERIFY2(browser.exitCode() == 0, qPrintable(said));
        qInfo().noquote() << "the Arabic form as the browser showed it:"
                          << shots.filePath(QStringLiteral("web_form_arabic.png"));

        // Four answers came through (one with JavaScript, one sent after the connection
        // returned, one from a browser that keeps no site data, one without JavaScript); the
        // refused ones left nothing.
        QuestionnaireDownloadWorkflow download(*ctx.context);
        QSignalSpy downloaded(&download, &QuestionnaireDownloadWorkflow::finished);
        QVERIFY(download.start(1234567));
        QVERIFY(downloaded.wait(10000));
        const Json local = test::await(ctx.context->offdb().get(kTable, QStringLiteral("1234567")));
        QCOMPARE(submissions::count(local), size_t(4));
        const AnswerCounts tap = answerCounts(local["questions"][0]);
        QCOMPARE(tap.labels, QStringList{QStringLiteral("No")});
        QCOMPARE(tap.values, QList<double>{4});
        const AnswerCounts sources = answerCounts(local["questions"][1]);
        QCOMPARE(sources.labels, (QStringList{QStringLiteral("Tap"), QStringLiteral("Well")}));
        QCOMPARE(answerItems(local["questions"][2]), QStringList(4, QStringLiteral("Clean water every day")));

        // The position went with the answer whose browser allowed it, and only with that one.
        GetArgs wells;
        wells.id = 5550001;
        const Json entries = submissions::locationEntries(test::await(db.get(kTable, wells)));
        QCOMPARE(entries.size(), size_t(2));
        QCOMPARE(entries[0]["latitude"].get<double>(), 0.0);
        QCOMPARE(entries[1]["latitude"].get<double>(), 24.4539);
        QCOMPARE(entries[1]["longitude"].get<double>(), 54.3773);

        // An answer made in the app joins them on the next publication; none is doubled.
        auto held = ctx.context->questionnaires().share(local);
        AnswerSubmissionWorkflow answer(*ctx.context);
        QSignalSpy answered(&answer, &AnswerSubmissionWorkflow::finished);
        QVERIFY(answer.start(held, AnswerMap{{0, Json("Yes")}}, Json("7")));
        QVERIFY(answered.count() == 1 || answered.wait(10000));
        QuestionnairePublishWorkflow publish(*ctx.context);
        QSignalSpy published(&publish, &QuestionnairePublishWorkflow::finished);
        QVERIFY(publish.start(held));
        QVERIFY(published.wait(10000));
        GetArgs args;
        args.id = 1234567;
        QCOMPARE(submissions::count(test::await(db.get(kTable, args))), size_t(5));
        QCOMPARE(test::await(db.shareLinks(1234567))[1]["answers"].get<int>(), 4);
    }
};

QTEST_GUILESS_MAIN(TestWebAnswers)
#include "test_web_answers.moc"
