// The questionnaire screen's analysis against a scripted model with short pauses: the
// summary run, the responses tab with its charts and chooser, the summary cards and the two
// report exports (PNG images and the Word report, read back with a real DOCX reader).

#include "app/frame/my_app.h"
#include "app/frame/snack_bar.h"
#include "app/research/questionnaire_view_page.h"
#include "app/research/questions_tab.h"
#include "app/research/responses_tab.h"
#include "app/research/responses_table.h"
#include "app/research/summary_tab.h"
#include "app/startup/routes.h"
#include "app/widgets/bar_chart.h"
#include "app/widgets/floating_button.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/pie_chart.h"
#include "core/ai/output_language.h"
#include "core/app_context.h"
#include "core/research/response_counts.h"
#include "core/research/summaries.h"
#include "core/research/summary_report.h"
#include "core/store/offdb.h"
#include "scripted_model_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QThreadPool>

using namespace tolvane;
using tolvane::test::j;

namespace {

const QString kTable = QStringLiteral("questionnaires");
// Pause in milliseconds between the steps of a summary run. The timing checks below derive their
// lower bounds from it, so changing it shifts those bounds too.
constexpr int kPauseMs = 150;

Json user() {
    return j("{'id':'7','name':'Amina','email':'amina@example.org','role':'user','api_key':'KEY123'}");
}

// One computer running the app, logged in, against the scripted model, with short pauses.
struct Computer {
    // The context is declared before the app because the app is built on `*ctx.context` and must
    // not outlive it.
    test::TestContext ctx;
    std::unique_ptr<MyApp> app;
    // Every overlay message presented since the screen was opened, in order. The overlay itself
    // tells only the current one, so checks on a sequence of messages read this list.
    QList<QPair<LoadingOverlay::Kind, QString>> toasts;

    // `model` may be null for tests that ask the model nothing. Both pauses are shortened through
    // the settings before the app exists, so each screen it opens already sees the short values.
    explicit Computer(const test::ScriptedModelServer *model, int pauseMs = kPauseMs)
        : ctx(model, [pauseMs](Settings &s) {
              s.summaryPauseMs = pauseMs;
              s.imagePauseMs = 10;
          }) {
        // The login comes before the app is built, so the app and its first page start with a user
        // in place.
        ctx.login(user());
        app = std::make_unique<MyApp>(*ctx.context);
        installRoutes(*app);
        app->resize(1000, 760);
        app->show();
        app->replaceNamed(QString());
        // With the app as context object the connection ends with the app. The lambda holds
        // `this`, so a Computer has to stay where it was constructed.
        QObject::connect(&app->overlay(), &LoadingOverlay::presented, app.get(),
                         [this](LoadingOverlay::Kind kind, const QString &text) {
                             toasts.append({kind, text});
                         });
    }
    // Members are destroyed in reverse order, which would take `toasts` away before the app.
    // Resetting the app first means a message presented during its teardown still finds the list
    // alive.
    ~Computer() { app.reset(); }

    OFFDB &store() { return ctx.context->offdb(); }
    // Waits for the store's flush before reading, so a write the screen has just started is part
    // of the result.
    Json stored(const QString &id) {
        test::await(store().flush());
        return test::await(store().get(kTable, id));
    }
    QString snack() const { return app->snackBar().text(); }
    QString documents() const { return ctx.settings.documentsDir; }

    // Stores `record` and opens its screen (after its opening steps).
    QuestionnaireView *open(const Json &record) {
        // The store and the screen each get the record separately, and the screen works on its own
        // shared copy. Comparing `stored()` with `view->record()` therefore checks two independent
        // places.
        test::await(store().post(kTable, record));
        auto *view = new QuestionnaireView(*app, std::make_shared<Json>(record));
        // The spy exists before the push, so a screen that opens quickly cannot signal unseen.
        QSignalSpy opened(view, &QuestionnaireView::opened);
        app->push(view);
        // A timeout only warns, and the view is still returned; the calling test then fails at its
        // own checks.
        if (!opened.wait(5000)) qWarning("the questionnaire screen did not open");
        // Messages from opening are dropped here, so `toasts` holds only what the test itself
        // causes.
        app->overlay().dismiss();
        toasts.clear();
        // The pointer is not owned by the caller: once pushed, the view is deleted when the app
        // pops it. Tests that pop it watch it through a QPointer.
        return view;
    }
};

// Builds one question with an empty summary object, which the screen treats as "No summary yet".
// Passing null for `chart` leaves the `chartType` key out altogether. `options` starts empty, so
// the question offers no radio buttons unless the test fills it in.
Json question(const char *id, const char *type, const char *text, const Json &responses, const char *chart = "Pie") {
    Json q = Json::object();
    q["summary"] = Json::object();
    q["id"] = id;
    q["type"] = type;
    if (chart) q["chartType"] = chart;
    q["question"] = text;
    q["options"] = Json::array();
    q["responses"] = responses;
    return q;
}

// Builds a whole record. The respondent count and the flags are text, not numbers or booleans, so
// `respondents` is "20" here and is printed as 20 in the report prompt.
Json questionnaire(const char *id, const char *name, Json questions) {
    Json r = Json::object();
    r["id"] = id;
    r["name"] = name;
    r["respondents"] = "20";
    r["locked"] = "false";
    r["gpsEnabled"] = "false";
    r["password"] = "";
    r["questions"] = std::move(questions);
    return r;
}

// Serialises a value to text so that a comparison covers key order as well as content:
// `totalResponses` has to come before `details`.
QString dump(const Json &v) {
    return QString::fromStdString(v.dump());
}

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The paragraphs of a DOCX file as python-docx reads them.
QStringList docxParagraphs(const QString &path) {
    QProcess p;
    const QString script = qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/tests/support/read_docx.py");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A UTF-8 locale lets the script print characters outside ASCII, such as the book sign in the
    // report's title, whatever the machine's locale.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/usr/bin/python3"), {script, path});
    // `waitForFinished` is false both when the script does not start and when it runs past 60
    // seconds; a nonzero exit code covers errors inside the script.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    QStringList out;
    for (const QJsonValue &v :
         QJsonDocument::fromJson(p.readAllStandardOutput()).object()[QStringLiteral("paragraphs")].toArray())
        out << v.toString();
    return out;
}

// First descendant of type T at any depth, or null. It takes a null widget too, so it can check
// that a card holds no such widget as well as that it does.
template <typename T> T *find(QWidget *within) {
    return within ? within->findChild<T *>() : nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, in order of declaration, after `initTestCase`. Each
// test builds its own Computer and uses its own record id, so none depends on what another left
// behind.
class TestAnalysisFlow : public QObject {
    Q_OBJECT
private slots:
    // The counts and shares read in this locale whatever the machine's.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void summaryRun() {
        test::ScriptedModelServer model;
        // Replies are tied to the answers in the prompt, not to the order of calls, so a summary
        // stored under the wrong question would show up in the checks. The trailing blank line
        // ends the list of answers: a prompt with more answers does not match.
        model.on(QStringLiteral("Responses:\nYes\nNo\nYes\n\n"),
                 test::ModelAnswer::text(QStringLiteral("Most said yes.")));
        model.on(QStringLiteral("Responses:\nA\nB\nA\nB\n\n"),
                 test::ModelAnswer::text(QStringLiteral("A and B equally.")));
        // This reply comes wrapped in a code fence, while the stored summary is expected to be the
        // bare "Cost matters.", so the fence has to be stripped on the way.
        model.on(QStringLiteral("Responses:\nCost\n\n"),
                 test::ModelAnswer::text(QStringLiteral("```json\nCost matters.\n```")));
        Computer pc(&model);
        auto *view = pc.open(
            questionnaire("1000001", "Water",
                          Json::array({question("q1", "option", "Tap water?", j("['Yes','No','Yes']")),
                                       question("q2", "checkbox", "Sources?", j("[['A','B'],['A','B']]"), nullptr),
                                       question("q3", "option", "Unanswered", j("[]")),
                                       question("q4", "openEnded", "Why?", j("['Cost']"))})));
        // Tab indexes throughout these tests: 0 is the questions, 1 the responses, 2 the summary.
        view->tabBar()->setCurrentIndex(1);
        QPushButton *button = view->responsesTab()->summaryButton();
        QCOMPARE(button->text(), QStringLiteral("Generate Summary"));

        QSignalSpy finished(view, &QuestionnaireView::summariesFinished);
        QElapsedTimer clock;
        // Started before the click so that it spans all four pauses. The bound checked later is 4
        // * 150 * 95 / 100 = 570 ms, which leaves 5% for timers that fire a little early.
        clock.start();
        button->click();
        QVERIFY(view->summarizing());
        // The progress label is expected straight after the click, before the event loop runs. It
        // counts all four questions, including the unanswered one.
        QCOMPARE(button->text(), QStringLiteral("Generating summary 1/4"));
        QVERIFY(!button->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Generating summary 2/4"), 10000);
        // `wait` needs a signal that arrives after it is called. At "2/4" three pauses are still
        // ahead, so the run cannot have finished before this line.
        QVERIFY(finished.wait(20000));
        // A pause follows every question, the unanswered and the last one included.
        QVERIFY(clock.elapsed() >= 4 * kPauseMs * 95 / 100);
        QCOMPARE(pc.snack(), QStringLiteral("Summaries generated successfully"));
        QCOMPARE(button->text(), QStringLiteral("Generate Summary"));
        QVERIFY(button->isEnabled());
        // -1 means that no question is being summarised.
        QCOMPARE(view->summaryPosition(), -1);

        // Three calls: the unanswered question is not sent; each prompt carries its answers.
        const auto asked = [](const QStringList &answers) {
            return withOutputLanguage(summaryPrompt(answers), QString());
        };
        // The expected prompts come from the same functions the app uses, so this checks which
        // answers are sent and in what order, not the wording. The checkbox answers [A,B],[A,B]
        // are flattened to A, B, A, B.
        QCOMPARE(model.prompts(),
                 (QStringList{asked({"Yes", "No", "Yes"}), asked({"A", "B", "A", "B"}), asked({"Cost"})}));
        const Json stored = pc.stored(QStringLiteral("1000001"));
        QCOMPARE(dump(stored["questions"][0]["summary"]),
                 QStringLiteral("{\"totalResponses\":3,\"details\":\"Most said yes.\"}"));
        // `totalResponses` counts the single answers: two respondents with two choices each make
        // 4.
        QCOMPARE(dump(stored["questions"][1]["summary"]),
                 QStringLiteral("{\"totalResponses\":4,\"details\":\"A and B equally.\"}"));
        // The unanswered question gets a fixed text without a call to the model, so its summary is
        // filled in as well.
        QCOMPARE(dump(stored["questions"][2]["summary"]),
                 QStringLiteral("{\"totalResponses\":0,\"details\":\"No responses yet.\"}"));
        QCOMPARE(dump(stored["questions"][3]["summary"]),
                 QStringLiteral("{\"totalResponses\":1,\"details\":\"Cost matters.\"}"));
        // The screen's own record and the stored one have to agree after the run.
        QVERIFY(stored["questions"] == view->record()["questions"]);
        // Flattening the answers for the prompt must not leak into the data: the nested lists are
        // stored as they were.
        QVERIFY(stored["questions"][1]["responses"] == j("[['A','B'],['A','B']]"));

        // The summary tab shows them.
        view->tabBar()->setCurrentIndex(2);
        SummaryTab *tab = view->summaryTab();
        QCOMPARE(tab->cardCount(), 4);
        QCOMPARE(tab->card(0)->findChild<QLabel *>(QStringLiteral("summaryDetails"))->text(),
                 QStringLiteral("Most said yes."));
        QCOMPARE(tab->card(2)->findChild<QLabel *>(QStringLiteral("summaryDetails"))->text(),
                 QStringLiteral("No responses yet."));
    }

    void summaryRunWithModelDown() {
        test::ScriptedModelServer model;
        // Guards `times`, which is filled by the server's handler and read by the test body; both
        // sides take the lock.
        QMutex mutex;
        QList<qint64> times;
        QElapsedTimer clock;
        clock.start();
        // The predicate accepts any prompt, so every attempt is noted with its time and answered
        // with a 503.
        model.on([](const QString &) { return true; },
                 [&](const test::ModelRequest &) {
                     QMutexLocker lock(&mutex);
                     times << clock.elapsed();
                     return test::ModelAnswer::error(503, QStringLiteral("overloaded"));
                 });
        Computer pc(&model);
        auto *view = pc.open(questionnaire("1000002", "Down",
                                           Json::array({question("q1", "checkbox", "Which?", j("[['A','B']]")),
                                                        question("q2", "option", "None?", j("[]"))})));
        QSignalSpy finished(view, &QuestionnaireView::summariesFinished);
        view->responsesTab()->summaryButton()->click();
        QVERIFY(finished.wait(20000));
        // The model never answered: the run says so instead of reporting success.
        QCOMPARE(pc.snack(),
                 QStringLiteral("1 of 1 summaries could not be generated. Press \"Generate Summary\" to try again."));
        // One answered question times three attempts. The unanswered question sends nothing, which
        // is also why the message says "1 of 1" and not "1 of 2".
        QCOMPARE(model.requestCount(), 3);
        {
            QMutexLocker lock(&mutex);
            // A retry waits for the same pause as the step between questions: at least 150 * 95 /
            // 100 = 142 ms between attempts.
            QVERIFY(times.at(1) - times.at(0) >= kPauseMs * 95 / 100);
            QVERIFY(times.at(2) - times.at(1) >= kPauseMs * 95 / 100);
        }
        const Json stored = pc.stored(QStringLiteral("1000002"));
        // After the last attempt the failure text is stored as the summary itself, with the count
        // still right: one respondent with two choices gives 2.
        QCOMPARE(dump(stored["questions"][0]["summary"]),
                 QStringLiteral("{\"totalResponses\":2,\"details\":\"Failed to generate summary after 3 attempts.\"}"));
        QCOMPARE(dump(stored["questions"][1]["summary"]),
                 QStringLiteral("{\"totalResponses\":0,\"details\":\"No responses yet.\"}"));
    }

    void summaryRunWithoutQuestions() {
        test::ScriptedModelServer model;
        Computer pc(&model);
        Json bare = questionnaire("1000003", "Empty", Json::array());
        // The key is removed, not just emptied, so the run has to cope with a record that has no
        // `questions` at all.
        bare.erase("questions");
        auto *view = pc.open(bare);
        QSignalSpy finished(view, &QuestionnaireView::summariesFinished);
        view->responsesTab()->summaryButton()->click();
        // With nothing to summarise, the signal may already come during the click. Polling the
        // spy's count catches that case, where `wait` would look only for a later signal.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(pc.snack(), QStringLiteral("Summaries generated successfully"));
        QCOMPARE(model.requestCount(), 0);
        QVERIFY(!view->summarizing());
    }

    // Leaving the screen mid-run ends the run at its next step: nothing more is asked or stored.
    void summaryRunEndsWhenClosed() {
        test::ScriptedModelServer model;
        // The first reply is held back for 300 ms so that the screen can be closed while the
        // request is still under way.
        model.enqueue(test::ModelAnswer::text(QStringLiteral("First.")).after(300));
        // A second request would get a good answer at once. A run that carried on would therefore
        // leave visible traces: a higher request count or a stored "Later.".
        model.setFallback(test::ModelAnswer::text(QStringLiteral("Later.")));
        Computer pc(&model);
        auto *view = pc.open(questionnaire(
            "1000004", "Closed",
            Json::array({question("q1", "option", "One?", j("['A']")), question("q2", "option", "Two?", j("['B']"))})));
        view->responsesTab()->summaryButton()->click();
        // The screen may be closed only once the request has reached the server; otherwise the run
        // could end before asking anything and the test would show nothing.
        QVERIFY(model.waitForRequests(1, 5000));
        QPointer<QuestionnaireView> watch(view);
        pc.app->pop();
        QTRY_VERIFY(!watch);
        // 300 ms for the held reply plus 3 * 150 ms of pauses, 750 ms in all: time enough for a
        // run that had not ended to ask its second question.
        QTest::qWait(300 + 3 * kPauseMs);
        QCOMPARE(model.requestCount(), 1);
        const Json stored = pc.stored(QStringLiteral("1000004"));
        // The first reply did arrive, but after the screen was gone, so the summary stays the
        // empty object it began as.
        QCOMPARE(dump(stored["questions"][0]["summary"]), QStringLiteral("{}"));
        QCOMPARE(dump(stored["questions"][1]["summary"]), QStringLiteral("{}"));
        QVERIFY(pc.snack() != QStringLiteral("Summaries generated successfully"));
    }

    void responsesTab() {
        Computer pc(nullptr);
        Json options = question("q1", "option", "Tap water?", j("['A','B','A']"));
        // With options the question shows radio buttons, which the submission further down needs.
        options["options"] = j("['A','B']");
        auto *view = pc.open(
            questionnaire("1000005", "Tabs",
                          Json::array({options, question("q2", "checkbox", "Sources?", j("[['X','Y'],['Y']]"), nullptr),
                                       question("q3", "openEnded", "Why?", j("['Because','Because']")),
                                       question("q4", "option", "Later?", j("[]"))})));
        view->tabBar()->setCurrentIndex(1);
        ResponsesTab *tab = view->responsesTab();
        QCOMPARE(tab->blockCount(), 4);
        QCOMPARE(tab->heading(0), QStringLiteral("Question 1\nTap water?"));
        QCOMPARE(tab->lines(0), (QStringList{"- A : 2", "- B : 1"}));
        auto *pie = qobject_cast<MyPieChart *>(tab->chart(0));
        QVERIFY(pie);
        QCOMPARE(pie->title(), QStringLiteral("Responses"));
        // 2 of 3 and 1 of 3 answers, to one decimal. With one answer per respondent the shares add
        // up to 100%.
        QCOMPARE(pie->sectionLabels(), (QStringList{"66.7%", "33.3%"}));
        QCOMPARE(tab->chartChooser(0)->currentText(), QStringLiteral("Pie"));
        // From [X,Y] and [Y]: X once, Y twice. Divided by the two respondents that is 50.0% and
        // 100.0%, so these shares may add up to more than 100%.
        QCOMPARE(tab->lines(1), (QStringList{"- X : 1", "- Y : 2"}));
        QCOMPARE(tab->chartChooser(1)->currentText(), QStringLiteral("Pie")); // missing chart type
        // Several choices: each section says its share of the two respondents.
        auto *severalPie = qobject_cast<MyPieChart *>(tab->chart(1));
        QVERIFY(severalPie);
        QCOMPARE(severalPie->sectionLabels(), (QStringList{"50.0%", "100.0%"}));
        QCOMPARE(tab->note(1), QStringLiteral("2 respondents · several answers each: shares are % of respondents"));
        QCOMPARE(tab->note(0), QString());
        // Each count line starts with its section's colour, named for a screen reader.
        for (const auto &[block, answers] :
             {std::pair{0, QStringList{"A", "B"}}, std::pair{1, QStringList{"X", "Y"}}}) {
            // The chart's parent widget also holds the count lines, so the colour chips are looked
            // up there by name. The k-th answer has to match the k-th section of the chart.
            auto *ring = qobject_cast<MyPieChart *>(tab->chart(block));
            for (qsizetype k = 0; k < answers.size(); ++k) {
                auto *chip = test::named<QLabel>(ring->parentWidget(), QStringLiteral("colour of ") + answers.at(k));
                QVERIFY2(chip, qPrintable(answers.at(k)));
                QCOMPARE(chip->pixmap().toImage().pixelColor(0, 0), ring->sectionColour(k));
            }
        }
        // Equal open-ended answers are counted together on one line, but such a question gets
        // neither a chart nor a chooser.
        QCOMPARE(tab->lines(2), (QStringList{"- Because : 2"}));
        QVERIFY(!tab->chartChooser(2));
        QVERIFY(!tab->chart(2));
        QCOMPARE(tab->lines(3), (QStringList{"No responses yet"}));
        QVERIFY(!tab->chartChooser(3));

        // Bars at once, kept in the record and the store, and shown on the summary cards.
        QSignalSpy written(tab, &ResponsesTab::chartWritten);
        tab->chartChooser(0)->setCurrentText(QStringLiteral("Bar"));
        // The chart has to be asked for again, because another type means another widget; `pie`
        // from above is not used after the change.
        auto *bars = qobject_cast<MyBarChart *>(tab->chart(0));
        QVERIFY(bars);
        QCOMPARE(bars->labels(), (QStringList{"A", "B"}));
        QCOMPARE(bars->values(), (QList<double>{2, 1}));
        // The record in memory changes at once, while the store follows later, so the signal is
        // awaited before the stored value is read.
        QCOMPARE(jsonToText(view->record()["questions"][0]["chartType"]), QStringLiteral("Bar"));
        QVERIFY(written.wait(5000));
        QCOMPARE(jsonToText(pc.stored(QStringLiteral("1000005"))["questions"][0]["chartType"]), QStringLiteral("Bar"));
        view->tabBar()->setCurrentIndex(2);
        QVERIFY(find<MyBarChart>(view->summaryTab()->card(0)));

        // A submission shows on the responses tab without reloading.
        view->tabBar()->setCurrentIndex(0);
        // Only the first question has options, so a single button is labelled "B". The other
        // questions stay unanswered and the submission still goes through.
        for (auto *b : view->questionsTab()->findChildren<QRadioButton *>())
            if (b->text() == QLatin1String("B")) b->click();
        QSignalSpy submitted(view, &QuestionnaireView::submitted);
        view->_submitResponses();
        QVERIFY(submitted.wait(5000));
        view->tabBar()->setCurrentIndex(1);
        QCOMPARE(tab->lines(0), (QStringList{"- A : 2", "- B : 2"}));

        // Reopened, the choice is still there.
        const Json again = pc.stored(QStringLiteral("1000005"));
        pc.app->pop();
        // Built from the copy read back from the store, so the bar chart can come only from what
        // was saved, not from the closed screen's memory. `open()` is not used, as it would store
        // the record once more.
        auto *reopened = new QuestionnaireView(*pc.app, std::make_shared<Json>(again));
        pc.app->push(reopened);
        QCOMPARE(reopened->responsesTab()->chartChooser(0)->currentText(), QStringLiteral("Bar"));
        QVERIFY(qobject_cast<MyBarChart *>(reopened->responsesTab()->chart(0)));
        // Lets the opening steps finish before the computer is torn down. The event loop has not
        // run since the push, so a signal sent from it has not been missed.
        QSignalSpy opened(reopened, &QuestionnaireView::opened);
        QVERIFY(opened.wait(5000));
    }

    void elevenAnswers() {
        Computer pc(nullptr);
        Json answers = Json::array();
        for (int i = 0; i < 11; ++i)
            answers.push_back("Answer " + std::to_string(i));
        auto *view = pc.open(questionnaire("1000006", "Many",
                                           Json::array({question("q1", "option", "Pick", answers, "Bar"),
                                                        question("q2", "option", "Pick", answers, "Pie")})));
        auto *bars = qobject_cast<MyBarChart *>(view->responsesTab()->chart(0));
        QVERIFY(bars);
        QCOMPARE(bars->values().size(), 11);
        // The palette repeats after ten colours: the answer at index 10 gets colour 0 again, while
        // index 1 keeps its own. The pie below follows the same rule.
        QCOMPARE(bars->barColour(10), chartPalette().at(0));
        QCOMPARE(bars->barColour(1), chartPalette().at(1));
        auto *pie = qobject_cast<MyPieChart *>(view->responsesTab()->chart(1));
        QVERIFY(pie);
        QCOMPARE(pie->sectionLabels().size(), 11);
        QCOMPARE(pie->sectionColour(10), chartPalette().at(0));
    }

    // Many submissions: the tabs say they are loading while the answers are counted on a
    // worker, then show every block; an open question's thousands of distinct answers are one
    // list view; a submission is counted in again.
    void manyAnswers() {
        Computer pc(nullptr);
        Json choice = Json::array(), open = Json::array();
        for (int i = 0; i < 3000; ++i) {
            // Every fourth answer, starting with the first, is "No": 3000 / 4 = 750 "No" and 2,250
            // "Yes".
            choice.push_back(i % 4 ? "Yes" : "No");
            open.push_back("Reason " + std::to_string(i));
        }
        Json q1 = question("q1", "option", "Well?", choice, "Bar");
        q1["options"] = j("['Yes','No']");
        const Json record = questionnaire(
            "1000011", "Large",
            Json::array({q1, question("q2", "openEnded", "Why?", open), question("q3", "option", "Later?", j("[]"))}));
        test::await(pc.store().post(kTable, record));
        // Built by hand, because `open()` runs the event loop until the screen is ready and the
        // loading state checked next would be over by then.
        auto *view = new QuestionnaireView(*pc.app, std::make_shared<Json>(record));
        ResponsesTab *tab = view->responsesTab();
        QVERIFY(tab->loading());
        QVERIFY(view->summaryTab()->loading());
        QCOMPARE(tab->blockCount(), 0);
        // The questions can be answered meanwhile; they are submitted once the answers are in.
        QCOMPARE(view->questionsTab()->findChildren<QRadioButton *>().size(), 2);
        // Submitting and summarising both stay disabled until the answers have been counted.
        QVERIFY(!view->questionsTab()->submitButton()->isEnabled());
        QVERIFY(!tab->summaryButton()->isEnabled());
        const QList<QLabel *> labels = tab->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel *l) { return l->text() == QLatin1String("Loading responses..."); }));
        pc.app->push(view);
        view->tabBar()->setCurrentIndex(1);
        // Three conditions, because the blocks may still be filling in after loading has ended;
        // the lines can be compared only when building is over too.
        QTRY_VERIFY_WITH_TIMEOUT(!tab->loading() && tab->blockCount() == 3 && !tab->building(), 20000);
        QVERIFY(view->questionsTab()->submitButton()->isEnabled());
        QVERIFY(tab->summaryButton()->isEnabled());
        QCOMPARE(tab->heading(1), QStringLiteral("Question 2\nWhy?"));
        // "No" comes first although the options list "Yes" first: lines follow the order in which
        // answers first appear. The comma in 2,250 comes from the locale set in `initTestCase`.
        QCOMPARE(tab->lines(0), (QStringList{"- No : 750", "- Yes : 2,250"}));
        auto *bars = qobject_cast<MyBarChart *>(tab->chart(0));
        QVERIFY(bars);
        QCOMPARE(bars->values(), (QList<double>{750, 2250}));
        const QStringList reasons = tab->lines(1);
        QCOMPARE(reasons.size(), 3000);
        QCOMPARE(reasons.first(), QStringLiteral("- Reason 0 : 1"));
        QCOMPARE(reasons.last(), QStringLiteral("- Reason 2999 : 1"));
        QVERIFY(!tab->chart(1));
        QListView *list = nullptr;
        // The chart chooser's popup can be a QListView as well, so the answers' list is picked out
        // by its accessible name.
        for (QListView *v : tab->findChildren<QListView *>())
            if (v->accessibleName().startsWith(QLatin1String("Answers"))) list = v;
        QVERIFY(list);
        QCOMPARE(list->accessibleName(), QStringLiteral("Answers (3,000 distinct)"));
        QCOMPARE(list->model()->rowCount(), 3000);
        // One label per line would be thousands of widgets.
        QVERIFY(tab->findChildren<QLabel *>().size() < 20);
        QCOMPARE(tab->lines(2), (QStringList{"No responses yet"}));

        // The chart changes at once, from the counts in hand.
        tab->chartChooser(0)->setCurrentText(QStringLiteral("Pie"));
        QVERIFY(qobject_cast<MyPieChart *>(tab->chart(0)));
        // Changing one question's chart leaves the lines of the others in place.
        QCOMPARE(tab->lines(1).size(), 3000);

        view->tabBar()->setCurrentIndex(2);
        SummaryTab *summary = view->summaryTab();
        QTRY_VERIFY_WITH_TIMEOUT(!summary->loading() && summary->cardCount() == 3, 20000);
        // `mid(1)` skips the heading row. The shares are 750 / 3000 and 2250 / 3000.
        QCOMPARE(find<ResponsesTable>(summary->card(0))->rows().mid(1),
                 (QList<QStringList>{{"No", "750", "25%"}, {"Yes", "2,250", "75%"}}));
        QVERIFY(find<MyPieChart>(summary->card(0)));

        // A submission is counted in.
        view->tabBar()->setCurrentIndex(0);
        for (auto *b : view->questionsTab()->findChildren<QRadioButton *>())
            if (b->text() == QLatin1String("No")) b->click();
        QSignalSpy submitted(view, &QuestionnaireView::submitted);
        view->_submitResponses();
        QVERIFY(submitted.wait(10000));
        view->tabBar()->setCurrentIndex(1);
        // A submission sends the tab through loading and building again, so the same three
        // conditions are awaited before the new count is read.
        QTRY_VERIFY_WITH_TIMEOUT(!tab->loading() && tab->blockCount() == 3 && !tab->building(), 20000);
        QCOMPARE(tab->lines(0), (QStringList{"- No : 751", "- Yes : 2,250"}));
        // The open question was left blank in the submission, so it gains no line.
        QCOMPARE(tab->lines(1).size(), 3000);
        QSignalSpy opened(view, &QuestionnaireView::opened);
        // The result is not checked: the signal may have come during one of the waits above, in
        // which case this just lets two seconds pass.
        opened.wait(2000);
    }

    // The screen is closed while its answers are being counted: nothing breaks.
    void closedWhileCounting() {
        Computer pc(nullptr);
        Json open = Json::array();
        // Thirty thousand distinct answers keep the worker busy long enough for the screen to be
        // closed in the middle of the count.
        for (int i = 0; i < 30000; ++i)
            open.push_back("Reason " + std::to_string(i));
        auto *view = new QuestionnaireView(
            *pc.app, std::make_shared<Json>(questionnaire("1000012", "Closing",
                                                          Json::array({question("q1", "openEnded", "Why?", open)}))));
        pc.app->push(view);
        view->tabBar()->setCurrentIndex(1);
        QVERIFY(view->responsesTab()->loading());
        QPointer<QuestionnaireView> watch(view);
        pc.app->pop();
        QTRY_VERIFY(!watch);
        // The worker may outlive the view. Its end is awaited first, and the short wait after it
        // runs the event loop, so that a late result is delivered while the test is still
        // watching.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(100);
        QVERIFY(pc.app->currentPage());
    }

    void summaryCardsAndImages() {
        Computer pc(nullptr);
        // The summaries are already in the record, so this test needs no model.
        Json choice = question("q1", "option", "Tap water?", j("['A','B','A']"));
        choice["summary"] = j("{'totalResponses':3,'details':'Mostly A.'}");
        Json open = question("q2", "openEnded", "Why?", j("['Cost','Time']"));
        open["summary"] = j("{'totalResponses':2,'details':'Cost and time.'}");
        auto *view = pc.open(
            questionnaire("1000007", "Water Survey, Nairobi",
                          Json::array({choice, open, question("q3", "checkbox", "Which?", j("[['X','Y']]"), "Bar")})));
        view->tabBar()->setCurrentIndex(2);
        SummaryTab *tab = view->summaryTab();
        QCOMPARE(tab->cardCount(), 3);
        auto details = [&](int i) {
            return tab->card(i)->findChild<QLabel *>(QStringLiteral("summaryDetails"))->text();
        };
        QCOMPARE(details(0), QStringLiteral("Mostly A."));
        QCOMPARE(details(2), QStringLiteral("No summary yet"));
        // The table rounds to whole percents, 67% and 33%, where the pie's labels show one
        // decimal.
        QCOMPARE(find<ResponsesTable>(tab->card(0))->rows().mid(1),
                 (QList<QStringList>{{"A", "2", "67%"}, {"B", "1", "33%"}}));
        QVERIFY(find<MyPieChart>(tab->card(0)));
        // An open-ended question's card has its summary text but no table and no chart.
        QVERIFY(!find<ResponsesTable>(tab->card(1)));
        QVERIFY(!find<MyPieChart>(tab->card(1)) && !find<MyBarChart>(tab->card(1)));
        QVERIFY(find<MyBarChart>(tab->card(2)));

        // An image left from an earlier export is replaced.
        const QString folder = pc.documents() + QStringLiteral("/Water_Survey");
        QVERIFY(QDir().mkpath(folder));
        // The folder name is the part of the questionnaire's name before the comma, with the space
        // turned into an underscore. The old file holds three letters and is no image, so loading
        // it later at 800 pixels wide proves that it was overwritten.
        test::writeFile(folder + QStringLiteral("/question_0.png"), "old");

        QCOMPARE(tab->docButton()->text(), QStringLiteral("Generate report word doc"));
        tab->fab()->toggle();
        QSignalSpy finished(tab, &SummaryTab::exportFinished);
        tab->pngButton()->click();
        QVERIFY(tab->busy());
        QCOMPARE(tab->pngButton()->text(), QStringLiteral("Please Wait..."));
        QCOMPARE(tab->docButton()->text(), QStringLiteral("Please Wait..."));
        tab->pngButton()->click(); // does nothing while busy
        tab->docButton()->click();
        QVERIFY(finished.wait(10000));
        // A second export started by the extra clicks would get time to report here; the count has
        // to stay at 1.
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(tab->pngButton()->text(), QStringLiteral("Generate report PNGs"));

        // File names count from 0, while the messages to the user count from 1.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{"question_0.png", "question_1.png", "question_2.png"}));
        QStringList seen;
        for (const auto &[kind, text] : pc.toasts)
            seen << text;
        QCOMPARE(seen, (QStringList{"Saved question 1", "Saved question 2", "Saved question 3", "Saved " + folder}));
        QCOMPARE(pc.toasts.back().first, LoadingOverlay::Kind::Success);
        QCOMPARE(pc.toasts.front().first, LoadingOverlay::Kind::Info);
        const QImage first(folder + QStringLiteral("/question_0.png"));
        const QImage second(folder + QStringLiteral("/question_1.png"));
        QCOMPARE(first.width(), 800);
        QCOMPARE(second.width(), 800);
        // The open-ended question's image holds no chart or table.
        QVERIFY(second.height() < 200);
        // The image has to be taller than the chart alone, with at least 100 pixels for the text
        // and table around it.
        QVERIFY(first.height() > MyPieChart::kHeight + 100);
        // The chart is drawn in it: the palette's first colour is there.
        bool indigo = false;
        // Looks at every second pixel in each direction, which is enough to hit a filled section.
        // PNG is lossless, so the colour can be compared exactly.
        for (int y = 0; y < first.height() && !indigo; y += 2)
            for (int x = 0; x < first.width() && !indigo; x += 2)
                indigo = first.pixelColor(x, y) == chartPalette().at(0);
        QVERIFY(indigo);
    }

    void imagesIntoUnwritableFolder() {
        Computer pc(nullptr);
        auto *view =
            pc.open(questionnaire("1000008", "Blocked", Json::array({question("q1", "option", "Q", j("['A']"))})));
        QVERIFY(QDir().mkpath(pc.documents()));
        // A plain file where the export wants its folder makes creating the folder fail for any
        // user, even one whom file permissions would not stop.
        test::writeFile(pc.documents() + QStringLiteral("/Blocked"), "a file, not a folder");
        SummaryTab *tab = view->summaryTab();
        QSignalSpy finished(tab, &SummaryTab::exportFinished);
        tab->pngButton()->click();
        // The failure may already be reported during the click, so the count is polled instead of
        // waiting for a new signal.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(pc.app->overlay().kind(), LoadingOverlay::Kind::Error);
        QVERIFY(pc.app->overlay().text().startsWith(QStringLiteral("Error: ")));
        // A failed export has to release the busy state, or the buttons would stay blocked.
        QVERIFY(!tab->busy());
    }

    void wordReport() {
        test::ScriptedModelServer model;
        const QString reply = QStringLiteral(
            "```json\n{\"title\": \"Survey #1 (2024)\", \"totalRespondents\": 20, \"Introduction\": \"Twenty people "
            "answered.\", \"Findings\": [\"Wells are common.\", \"Cost matters.\"], \"Conclusion\": \"Water is "
            "costly.\", \"Recommendations\": [\"Subsidise wells.\"]}\n```");
        model.enqueueText(reply);
        Computer pc(&model);
        // The first and third questions have summaries and the second has none, so the prompt
        // carries `{}` for it and the document says "No summary yet".
        Json first = question("q1", "option", "Source?", j("['Well','Well','Tap','Well']"));
        first["summary"] = j("{'totalResponses':4,'details':'Wells mostly.'}");
        Json third = question("q3", "openEnded", "Why?", j("['Cost']"));
        third["summary"] = j("{'totalResponses':1,'details':'Cost matters.'}");
        auto *view = pc.open(questionnaire("1000009", "Survey #1 (2024)",
                                           Json::array({first, question("q2", "option", "Often?", j("[]")), third})));
        SummaryTab *tab = view->summaryTab();
        QSignalSpy finished(tab, &SummaryTab::exportFinished);
        tab->docButton()->click();
        QCOMPARE(pc.app->overlay().text(), QStringLiteral("Saving documents"));
        QCOMPARE(tab->docButton()->text(), QStringLiteral("Please Wait..."));
        QVERIFY(finished.wait(10000));
        QVERIFY(!tab->busy());

        QCOMPARE(model.requestCount(), 1);
        const QString prompt = model.lastRequest().prompt();
        QVERIFY(prompt.startsWith(QStringLiteral("{guide: {purpose: Generate a structured report")));
        // Only the summaries go to the model, in the order of the questions; the raw answers are
        // not part of this list.
        QVERIFY(
            prompt.contains(QStringLiteral("input_format: {title: Survey #1 (2024), totalRespondents: 20, summaryData: "
                                           "[{totalResponses: 4, details: Wells mostly.}, {}, {totalResponses: 1, "
                                           "details: Cost matters.}]}")));
        QCOMPARE(prompt, withOutputLanguage(reportPrompt(view->record()), QString()));

        // The file name drops "#" and the brackets but keeps the spaces, unlike the image folder's
        // name, which gets underscores.
        const QString path = pc.documents() + QStringLiteral("/Survey 1 2024.docx");
        QVERIFY(QFile::exists(path));
        // Two success messages are expected: one with the file's name and, as the last one, its
        // full path.
        QCOMPARE(pc.toasts.back(), qMakePair(LoadingOverlay::Kind::Success, path));
        QVERIFY(pc.toasts.contains(
            qMakePair(LoadingOverlay::Kind::Success, QStringLiteral("Saved DOCX: Survey 1 2024.docx"))));
        // Headings and lists of the report, as Word shows them.
        QCOMPARE(docxParagraphs(path),
                 (QStringList{"📘 Survey #1 (2024)", "Respondents: 20", "Introduction", "Twenty people answered.",
                              "Summaries", "Wells mostly.", "No summary yet", "Cost matters.", "Findings",
                              "Wells are common.", "Cost matters.", "Conclusion", "Water is costly.", "Recommendations",
                              "Subsidise wells."}));
    }

    void wordReportFailures() {
        test::ScriptedModelServer model;
        Computer pc(&model, 100);
        auto *view =
            pc.open(questionnaire("1000010", "Failing", Json::array({question("q1", "option", "Q", j("['A']"))})));
        SummaryTab *tab = view->summaryTab();
        QSignalSpy finished(tab, &SummaryTab::exportFinished);

        // The model refuses three times: the last failure is shown, nothing is written.
        for (int i = 0; i < 3; ++i)
            model.enqueue(test::ModelAnswer::error(500, QStringLiteral("quota %1").arg(i + 1)));
        // The three queued refusals are numbered, so "quota 3" in the message proves that the last
        // failure is shown, not the first.
        tab->docButton()->click();
        QVERIFY(finished.wait(10000));
        QCOMPARE(model.requestCount(), 3);
        QCOMPARE(pc.app->overlay().kind(), LoadingOverlay::Kind::Error);
        QVERIFY(pc.app->overlay().text().startsWith(QStringLiteral("Gemini API failed: 500")));
        QVERIFY(pc.app->overlay().text().contains(QStringLiteral("quota 3")));
        QVERIFY(!QFile::exists(pc.documents() + QStringLiteral("/Failing.docx")));

        // A reply that is not a report: the error is shown, nothing is written.
        for (const char *bad : {"Sorry, I cannot help.", "{\"Findings\": \"none\", \"Recommendations\": []}"}) {
            // The first reply is not JSON at all. The second one parses, but `Findings` is a
            // string where the report has a list, so parsing alone does not make a reply
            // acceptable.
            model.enqueueText(QString::fromUtf8(bad));
            tab->docButton()->click();
            QVERIFY(finished.wait(10000));
            QCOMPARE(pc.app->overlay().kind(), LoadingOverlay::Kind::Error);
            QVERIFY(!QFile::exists(pc.documents() + QStringLiteral("/Failing.docx")));
            // The button has to be back to its normal label after each failure, since the next
            // round clicks it again on the same screen.
            QCOMPARE(tab->docButton()->text(), QStringLiteral("Generate report word doc"));
        }
    }
};

// Supplies `main` with a QApplication and runs the class above. The generated moc code is included
// at the end because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TestAnalysisFlow)
#include "test_analysis_flow.moc"
