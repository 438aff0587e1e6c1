// The research area against a real backend server on a loopback port and a scripted model:
// generation and saving, the list and publishing, downloading, the editor and answering.

#include "app/frame/my_app.h"
#include "app/frame/snack_bar.h"
#include "app/research/edit_questionnaire.h"
#include "app/research/prompt_page.h"
#include "app/research/questionnaire_view_page.h"
#include "app/research/questionnaires_page.h"
#include "app/research/research_tool.h"
#include "app/research/share_dialog.h"
#include "app/startup/routes.h"
#include "app/widgets/floating_button.h"
#include "app/widgets/form_dialog.h"
#include "app/widgets/loading_overlay.h"
#include "backend_server.h"
#include "common/submissions.h"
#include "core/ai/output_language.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/research/publishing.h"
#include "core/research/questionnaire_prompt.h"
#include "core/research/research_workflows.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "running_app.h"
#include "scripted_model_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QUuid>

using namespace tolvane;
using tolvane::test::j;

namespace {

// The local store and the backend are both asked for records under this table name, so
// Computer::stored() and serverRecord() show the two sides of the same data.
const QString kTable = QStringLiteral("questionnaires");

// The id and email are the same ones Computer passes to signUp(), so the app's user and the
// backend session agree. answerAndSubmit() also expects the id 7 as the userId of each submission.
Json user() {
    return j("{'id':'7','name':'Amina','email':'amina@example.org','role':'user','api_key':'KEY123'}");
}

// One computer running the app, logged in, against the backend (when given) and the model.
struct Computer {
    // Declared before app because the app is built on *ctx.context and must not outlive it.
    test::TestContext ctx;
    std::unique_ptr<MyApp> app;

    // With a backend, the computer acts with the session of the user it is logged in as.
    explicit Computer(test::BackendServer *backend, const test::ScriptedModelServer *model = nullptr)
        : ctx(model, [backend](Settings &s) {
              // The backend's settings are laid over the test's own before the context is built.
              // With a null backend the settings stay as they were.
              if (backend) s = backend->settings(s);
          }) {
        // Login gives the app its user. The session that follows is only set up when there is a
        // backend, since signUp() is a call on that server.
        ctx.login(user());
        if (backend)
            ctx.useSession(
                backend->signUp(QStringLiteral("amina@example.org"), QStringLiteral("pw"), QStringLiteral("7")));
        app = std::make_unique<MyApp>(*ctx.context);
        // The routes have to be in place before replaceNamed() below opens the start route, the
        // one with the empty name.
        installRoutes(*app);
        app->resize(1000, 760);
        // dialog(), press() and several tests filter on isVisible(), which Qt reports as true for
        // a child widget only once its window is shown.
        app->show();
        app->replaceNamed(QString());
    }
    // The window and its pages go first, while the context they refer to is still alive.
    ~Computer() { app.reset(); }
    // Returns the page under its own type, so a test can go on to attach signal spies and call its
    // accessors without a cast.
    template <typename Page> Page *open(Page *page) {
        app->push(page);
        return page;
    }
    OFFDB &store() { return ctx.context->offdb(); }
    // An empty id reads the whole table as an array, where a real id, as editorQuestions() passes,
    // gives a single record.
    Json stored() { return test::await(store().get(kTable, QString())); }
    // Tests call this before reading the store back, so that the writes the screens have queued
    // are finished and the result does not depend on timing.
    void flush() { test::await(store().flush()); }
    // Messages come through two channels: this one is the text of the loading overlay, and snack()
    // is the text of the bar. A check against the wrong one sees an unrelated or older message.
    QString toast() const { return app->overlay().text(); }
    QString snack() const { return app->snackBar().text(); }
    // The visible dialog with that title.
    QDialog *dialog(const QString &title) const {
        // The search covers the whole widget tree, where a closed dialog may still exist, so
        // visibility decides as well as the title. Null means no such dialog is open, which tests
        // use both to check that one opened and to wait until one has closed.
        for (auto *d : app->findChildren<QDialog *>())
            if (d->accessibleName() == title && d->isVisible()) return d;
        return nullptr;
    }
    // Clicks the first visible button with that accessible name and stops. The click runs its
    // handlers before returning, so whatever they do directly can be checked on the next line.
    static void press(QWidget *within, const QString &name) {
        for (auto *b : within->findChildren<QAbstractButton *>()) {
            if (b->accessibleName() == name && b->isVisible()) {
                b->click();
                return;
            }
        }
        // QFAIL marks the test as failed but returns only from this helper; the calling test
        // carries on with its next line.
        QFAIL(qPrintable(QStringLiteral("no button ") + name));
    }
    // Unlike press(), this does not look at visibility, so editorQuestions() can fetch the options
    // field while it is still hidden. The result is null when no field has the name, and most
    // callers use it without a check.
    static QLineEdit *field(QWidget *within, const QString &name) {
        for (auto *e : within->findChildren<QLineEdit *>())
            if (e->accessibleName() == name) return e;
        return nullptr;
    }
};

// Asks the backend through the app's own connection and waits for the answer. A record that does
// not exist comes back as JSON null, which lockedPublishNeedsPassword() relies on to show that
// nothing was sent.
Json serverRecord(Db &db, qint64 id) {
    GetArgs args;
    args.id = id;
    return test::await(db.get(kTable, args));
}

// Builds one question of each kind the tests need: single choice, multiple choice and open. Flags
// and the number of respondents are text, not JSON booleans or numbers. The options of q2 are out
// of order on purpose of the checks: answerAndSubmit() ticks C, A, B and expects A, B, C.
Json sampleQuestionnaire(const std::string &id) {
    Json q = j("{'name':'Water','respondents':'20','locked':'false','gpsEnabled':'false','password':'',"
               "'questions':["
               "{'summary':{},'location':{},'id':'q1','type':'option','chartType':'Pie','question':'Tap water?',"
               "'options':['Yes','No'],'responses':[]},"
               "{'summary':{},'location':{},'id':'q2','type':'checkbox','chartType':'Bar','question':'Sources?',"
               "'options':['C','A','B'],'responses':[]},"
               "{'summary':{},'location':{},'id':'q3','type':'openEnded','chartType':'Pie','question':'Why?',"
               "'options':[],'responses':[]}]}");
    // Json keeps keys in the order they were added, so the record starts empty and takes the id
    // first, then the rest in their written order.
    Json record = Json::object();
    record["id"] = id;
    for (auto it = q.begin(); it != q.end(); ++it)
        record[it.key()] = it.value();
    return record;
}

} // namespace

// Qt Test runs each private slot as a test of its own. Each one builds its own Computer, and its
// own server or model where needed, so no test relies on records left by another.
class TestResearchFlow : public QObject {
    Q_OBJECT
private slots:
    // Follows one questionnaire from request to stored record: an early save with nothing to save,
    // a generation that is still running when the button is pressed again, the preview, and then
    // two saves of the same reply.
    void generateAndSave() {
        test::ScriptedModelServer model;
        Computer pc(nullptr, &model);
        auto *page = pc.open(new PromptPage(*pc.app));
        QCOMPARE(page->generateButton()->text(), QStringLiteral("Generate Questionnaire"));
        QCOMPARE(page->previewLines(), QStringList{QStringLiteral("No response yet...")});

        page->saveButton()->click();
        QTRY_COMPARE(pc.toast(), QStringLiteral("Nothing to Save"));
        QCOMPARE(pc.app->overlay().kind(), LoadingOverlay::Kind::Info);

        const std::string bare = dumpCompact(sampleQuestionnaire("1234567"));
        // The reply is held back for 300 ms so that the checks on the running state below have
        // time to see it. The code fence around the JSON must be gone afterwards, as
        // responseText() is compared with the bare text.
        model.enqueue(
            test::ModelAnswer::text(QStringLiteral("```json\n") + fromStd(bare) + QStringLiteral("\n```")).after(300));
        // The line break, double space and trailing space are there to show that the request
        // enters the prompt unchanged, without trimming or joining of lines.
        const QString request = QStringLiteral("A survey on water use\n  in two villages ");
        page->requestField()->setPlainText(request);
        page->generateButton()->click();
        QVERIFY(page->generating());
        QCOMPARE(page->generateButton()->text(), QStringLiteral("Generating Questionnaire..."));
        // A press during a generation only shows a message. The request count of 1 further down
        // proves that no second call went to the model.
        page->generateButton()->click();
        QCOMPARE(pc.toast(), QStringLiteral("Please wait while generating"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->generating(), 10000);
        QCOMPARE(model.requestCount(), 1);
        const QString prompt = model.lastRequest().prompt();
        // The expected prompt is put together with the app's own functions and an empty output
        // language, so a change to the guide's wording does not break this line; the next one pins
        // where the request stands in it.
        QCOMPARE(prompt, withOutputLanguage(aiGuide(request), QString()));
        QVERIFY(prompt.contains(QStringLiteral("User request:\n") + request + QStringLiteral("\n")));
        QCOMPARE(page->responseText(), fromStd(bare));
        const QStringList preview = page->previewLines();
        QCOMPARE(preview.mid(0, 3), (QStringList{"Questionnaire: Water", "ID: 1234567", "Respondents: 20"}));
        QVERIFY(preview.contains(QStringLiteral("3. Why?")));
        QVERIFY(preview.contains(QStringLiteral("   Type: openEnded")));
        // Only q1 and q2 have options, so the heading appears twice for three questions.
        QCOMPARE(preview.count(QStringLiteral("   Options:")), 2);

        // Two saves: the second would make a second record of the same questionnaire, and is
        // refused. The id is drawn here, not the model's, and the record has its identity.
        page->saveButton()->click();
        QTRY_COMPARE(pc.toast(), QStringLiteral("Questionnaire Saved"));
        pc.flush();
        Json all = pc.stored();
        QCOMPARE(int(all.size()), 1);
        const QString drawn = jsonToText(all[0]["id"]);
        // Seven digits without a leading zero. The value differs from run to run, so the later
        // message and the expected record are built from the drawn id.
        QVERIFY(QRegularExpression(QStringLiteral("^[1-9][0-9]{6}$")).match(drawn).hasMatch());
        QVERIFY(!QUuid::fromString(jsonToText(all[0]["creationId"])).isNull());
        pc.app->overlay().dismiss();
        page->saveButton()->click();
        QTRY_COMPARE(pc.toast(), QStringLiteral("A record with the id %1 is already in questionnaires").arg(drawn));
        pc.flush();
        all = pc.stored();
        QCOMPARE(int(all.size()), 1);
        // Starts from the model's reply and replaces just the id and creationId, so the comparison
        // fails if saving alters, drops or adds anything else.
        Json expected = parseJson(bare);
        expected["id"] = toStd(drawn);
        expected["creationId"] = all[0]["creationId"];
        QVERIFY(all[0] == expected);
    }

    // A failed generation or a reply no screen could use is shown, and never stored.
    void unusableRepliesAreNotSaved() {
        test::ScriptedModelServer model;
        Computer pc(nullptr, &model);
        auto *page = pc.open(new PromptPage(*pc.app));

        model.enqueue(test::ModelAnswer::error(500, QStringLiteral("quota")));
        page->generateButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->generating() && !page->responseText().isEmpty(), 10000);
        // A failed call also arrives as response text: a JSON object with an error key. It parses,
        // so the preview below shows its usual first lines with blank values, and it is the save
        // that turns it down.
        const Json error = parseJson(page->responseText());
        QVERIFY(error.contains("error"));
        QVERIFY(jsonToText(error["error"]).startsWith(QStringLiteral("Gemini API failed: 500")));
        QCOMPARE(page->previewLines().mid(0, 3), (QStringList{"Questionnaire: ", "ID: ", "Respondents: "}));
        page->saveButton()->click();
        QTRY_COMPARE(pc.app->overlay().kind(), LoadingOverlay::Kind::Error);
        QVERIFY(pc.toast().startsWith(QStringLiteral("Not a usable questionnaire: ")));

        // No list of questions.
        model.enqueueText(QStringLiteral("{\"id\": \"1234567\", \"name\": \"X\", \"questions\": 3}"));
        page->generateButton()->click();
        // The text of the failed attempt may still be on the page at this point, so the wait looks
        // for something found only in the new reply.
        QTRY_VERIFY_WITH_TIMEOUT(page->responseText().contains(QStringLiteral("1234567")), 10000);
        // Takes down the overlay of the previous save, because this save is expected to end in the
        // same Error kind.
        pc.app->overlay().dismiss();
        page->saveButton()->click();
        QTRY_COMPARE(pc.app->overlay().kind(), LoadingOverlay::Kind::Error);

        // Text around the JSON: the preview shows the parser's error and saving fails.
        model.enqueueText(QStringLiteral("Here it is: {\"id\": \"1\"}"));
        page->generateButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->responseText().startsWith(QStringLiteral("Here")), 10000);
        QVERIFY(page->previewLines().value(0).startsWith(QStringLiteral("Error displaying response: ")));
        pc.app->overlay().dismiss();
        page->saveButton()->click();
        QTRY_COMPARE(pc.app->overlay().kind(), LoadingOverlay::Kind::Error);

        pc.flush();
        // Three replies were refused. The flush before this makes sure a record written by mistake
        // would be seen here.
        QCOMPARE(int(pc.stored().size()), 0);
    }

    void listRowsAndDelete() {
        Computer pc(nullptr);
        auto *empty = pc.open(new QuestionnairesPage(*pc.app));
        // The spy is attached after the page is opened, which works as long as loaded is sent from
        // a later turn of the event loop. A signal sent during the push would be missed and the
        // wait would time out.
        QSignalSpy emptyLoaded(empty, &QuestionnairesPage::loaded);
        QVERIFY(emptyLoaded.wait(5000));
        QVERIFY(!empty->findChildren<QLabel *>().isEmpty());
        bool noneShown = false;
        for (auto *l : empty->findChildren<QLabel *>())
            noneShown = noneShown || l->text() == QStringLiteral("No questionnaires found");
        QVERIFY(noneShown);

        test::await(pc.store().post(kTable, sampleQuestionnaire("1111111")));
        // A record with nothing but an id must still give a row: the title falls back to Unnamed,
        // and the questions and respondents both count as 0.
        test::await(pc.store().post(kTable, j("{'id':'2222222'}")));
        auto *page = pc.open(new QuestionnairesPage(*pc.app));
        QSignalSpy loaded(page, &QuestionnairesPage::loaded);
        QVERIFY(loaded.wait(5000));
        QStringList subtitles;
        QStringList titles;
        // Rows are found by object name within this page only, so the empty list still open
        // beneath it adds nothing.
        for (auto *l : page->findChildren<QLabel *>(QStringLiteral("rowSubtitle")))
            subtitles << l->text();
        for (auto *l : page->findChildren<QLabel *>(QStringLiteral("rowTitle")))
            titles << l->text();
        QCOMPARE(titles, (QStringList{"Water", "Unnamed"}));
        QCOMPARE(subtitles, (QStringList{"Questions: 3  |  Respondents: 20", "Questions: 0  |  Respondents: 0"}));

        // The editor changes the very record the list holds; back on the list, the row shows it.
        page->editRecord(0);
        auto *editor = qobject_cast<EditQuestionnaire *>(pc.app->currentPage());
        QVERIFY(editor);
        // Compares addresses, not contents: an equal copy would not do, since edits have to reach
        // the list without a reload.
        QCOMPARE(&editor->record(), page->records().at(0).get());
        // The index stays 0 because the questions behind a deleted one move up, so three rounds
        // remove q1, q2 and q3 in turn.
        for (int i = 0; i < 3; ++i)
            Computer::press(editor->_deleteQuestion(0), QStringLiteral("Delete"));
        pc.app->pop();
        QTRY_COMPARE(page->findChildren<QLabel *>(QStringLiteral("rowSubtitle")).value(0)->text(),
                     QStringLiteral("Questions: 0  |  Respondents: 20"));

        page->confirmDelete(0);
        QDialog *confirm = pc.dialog(QStringLiteral("delete Questionnaire"));
        QVERIFY(confirm);
        Computer::press(confirm, QStringLiteral("delete"));
        // The row leaves the list first; the flush and fresh read after it check that the store
        // lost the right record too, leaving 2222222.
        QTRY_COMPARE(int(page->records().size()), 1);
        pc.flush();
        const Json all = pc.stored();
        QCOMPARE(int(all.size()), 1);
        QCOMPARE(jsonToText(all[0]["id"]), QStringLiteral("2222222"));
    }

    // Publishes the same record twice, with local changes in between, to tell apart what a first
    // upload creates from what a later one merges into the backend's record.
    void publishFirstAndLater() {
        test::BackendServer backend;
        Computer pc(&backend);
        Db &db = pc.ctx.context->db();
        Json local = sampleQuestionnaire("3456789");
        // These three keys are removed so that publishing has to supply them: the backend is
        // expected to end up with an empty list as text for the location and false for both flags.
        local.erase("location");
        local.erase("gpsEnabled");
        local.erase("locked");
        test::await(pc.store().post(kTable, local));
        auto *page = pc.open(new QuestionnairesPage(*pc.app));
        QSignalSpy loaded(page, &QuestionnairesPage::loaded);
        QVERIFY(loaded.wait(5000));
        // Shares the record with the page, so the changes made below are what the next upload(0)
        // sends.
        auto record = page->records().at(0);

        QSignalSpy uploaded(page, &QuestionnairesPage::uploadFinished);
        page->upload(0);
        QVERIFY(uploaded.wait(10000));
        QCOMPARE(pc.toast(), QStringLiteral("Questionnaire uploaded successfully!"));
        Json server = serverRecord(db, 3456789);
        QVERIFY(server.is_object());
        // The backend holds the questions as JSON text inside a string, while the record in memory
        // has a real list. Anything read from the server must be parsed before it is indexed.
        QVERIFY(server["questions"].is_string());
        const Json serverQuestions = parseJson(server["questions"].get<std::string>());
        QCOMPARE(int(serverQuestions.size()), 3);
        // The location of each question is dropped on the way out; the sample gives all three
        // questions one.
        for (const Json &q : serverQuestions)
            QVERIFY(!q.contains("location"));
        QCOMPARE(jsonToText(server["location"]), QStringLiteral("[]"));
        QCOMPARE(jsonToText(server["locked"]), QStringLiteral("false"));
        QCOMPARE(jsonToText(server["gpsEnabled"]), QStringLiteral("false"));
        QVERIFY((*record)["questions"].is_array()); // the record in memory keeps its list

        // Add a question, delete one, answer one: then publish again.
        Json &questions = (*record)["questions"];
        questions.push_back(j("{'id':'q4','question':'New?','type':'openEnded','chartType':'Pie','summary':{},'"
                              "responses':[],'options':[]}"));
        questions.erase(questions.begin()); // q1 goes locally
        // With q1 erased, index 0 is now q2, so the answer and the changed text both belong to q2.
        questions[0]["responses"] = j("[['A','B']]");
        questions[0]["question"] = "Changed text stays local";
        page->upload(0);
        QVERIFY(uploaded.wait(10000));
        server = serverRecord(db, 3456789);
        const Json merged = parseJson(server["questions"].get<std::string>());
        QStringList ids;
        for (const Json &q : merged)
            ids << jsonToText(q["id"]);
        // The merge only adds: q1 stays on the backend although it was deleted locally, and q4 is
        // appended. For q2 the new answer goes up, while its question keeps the published text.
        QCOMPARE(ids, (QStringList{"q1", "q2", "q3", "q4"}));
        QVERIFY(merged[1]["responses"] == j("[['A','B']]"));
        QCOMPARE(jsonToText(merged[1]["question"]), QStringLiteral("Sources?"));
        QCOMPARE(jsonToText(server["name"]), QStringLiteral("Water"));
    }

    // Checks the password at three places: in the app before a locked record is sent, at the
    // backend when a copy without a password is published again, and in the editor when such a
    // copy is unlocked.
    void lockedPublishNeedsPassword() {
        test::BackendServer backend;
        Computer pc(&backend);
        Json local = sampleQuestionnaire("5555555");
        local["locked"] = "true";
        // Differs from the later attempt only in the capital letter, so the comparison is shown to
        // respect case.
        local["password"] = "Secret";
        test::await(pc.store().post(kTable, local));
        auto *page = pc.open(new QuestionnairesPage(*pc.app));
        QSignalSpy loaded(page, &QuestionnairesPage::loaded);
        QVERIFY(loaded.wait(5000));

        page->upload(0);
        QDialog *ask = pc.dialog(QStringLiteral("Enter Password"));
        QVERIFY(ask);
        Computer::field(ask, QStringLiteral("Password"))->setText(QStringLiteral("secret"));
        Computer::press(ask, QStringLiteral("Confirm"));
        QCOMPARE(pc.snack(), QStringLiteral("Wrong password!"));
        QVERIFY(ask->isVisible());
        // There is no signal for a request that is not made, so the test leaves some time in which
        // a wrongly sent one could arrive before looking at the server.
        QTest::qWait(200);
        QVERIFY(serverRecord(pc.ctx.context->db(), 5555555).is_null()); // nothing was sent

        QSignalSpy uploaded(page, &QuestionnairesPage::uploadFinished);
        Computer::field(ask, QStringLiteral("Password"))->setText(QStringLiteral("Secret"));
        Computer::press(ask, QStringLiteral("Confirm"));
        QVERIFY(uploaded.wait(10000));
        const Json published = serverRecord(pc.ctx.context->db(), 5555555);
        QVERIFY(published.is_object());
        // The backend keeps the lock and shows its password to nobody...
        QCOMPARE(jsonToText(published["password"]), QString());
        // ...and checks it on a republication: a computer that downloaded the questionnaire
        // (and so holds no password) is refused a wrong one, and a right one goes through.
        Json downloaded = local;
        downloaded["password"] = "";
        QuestionnairePublishWorkflow again(*pc.ctx.context);
        QSignalSpy failed(&again, &Workflow::failed);
        QSignalSpy done(&again, &QuestionnairePublishWorkflow::finished);
        // start() returns true even with a wrong password, as the backend is the one to judge it;
        // the refusal comes later through failed. The same workflow can then be started again.
        QVERIFY(again.start(std::make_shared<Json>(downloaded), QStringLiteral("secret")));
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Wrong password!"));
        QVERIFY(again.start(std::make_shared<Json>(downloaded), QStringLiteral("Secret")));
        QTRY_COMPARE(done.count(), 1);

        // In the editor, such a copy is unlocked only with the password the backend checks: an
        // empty or wrong one is "Wrong password!".
        auto copy = std::make_shared<Json>(downloaded);
        auto *editor = pc.open(new EditQuestionnaire(*pc.app, copy));
        for (const QString &typed : {QString(), QStringLiteral("secret")}) {
            editor->lockAction()->click();
            QDialog *unlock = pc.dialog(QStringLiteral("Enter Password to Unlock"));
            QVERIFY(unlock);
            Computer::field(unlock, QStringLiteral("Password"))->setText(typed);
            Computer::press(unlock, QStringLiteral("Unlock"));
            // Polled, because this copy holds no password to compare with and the answer has to
            // come from the backend.
            QTRY_COMPARE(pc.snack(), QStringLiteral("Wrong password!"));
            QVERIFY(editor->locked());
            pc.app->snackBar().hide();
        }
        editor->lockAction()->click();
        QDialog *unlock = pc.dialog(QStringLiteral("Enter Password to Unlock"));
        Computer::field(unlock, QStringLiteral("Password"))->setText(QStringLiteral("Secret"));
        Computer::press(unlock, QStringLiteral("Unlock"));
        QTRY_VERIFY(!editor->locked());
        // The unlocking reaches the backend, with the password that opened it as the proof.
        QTRY_VERIFY(!lockPending(*copy));
        // An empty password passes only because the backend no longer holds a lock; before the
        // unlocking, the empty attempt above was refused.
        QVERIFY(test::await(pc.ctx.context->db().checkLock(5555555, QString())));
    }

    // Takes the download dialog through an id that is not a number, one that exists and one that
    // does not, and checks what reaches the local store each time.
    void download() {
        test::BackendServer backend;
        Computer pc(&backend);
        Db &db = pc.ctx.context->db();
        // The questions are text that does not parse as JSON. The download must still succeed and
        // store an empty list, so that the screens have a list to work with.
        test::await(db.post(kTable, j("{'id':'42','name':'Broken','questions':'not json'}")));
        auto *area = pc.open(new QuestionnairePage(*pc.app));
        QSignalSpy finished(area, &QuestionnairePage::downloadFinished);

        area->openDownloadDialog();
        QDialog *ask = pc.dialog(QStringLiteral("Enter Questionnaire ID"));
        QVERIFY(ask);
        Computer::field(ask, QStringLiteral("Questionnaire ID"))->setText(QStringLiteral("12a"));
        Computer::press(ask, QStringLiteral("Download"));
        QTRY_COMPARE(pc.toast(), QStringLiteral("ID must be a number"));
        // The dialog stays open after a malformed id, and the next step types into that same
        // dialog.
        QVERIFY(ask->isVisible());

        // The spaces around the number are ignored, so this asks for record 42.
        Computer::field(ask, QStringLiteral("Questionnaire ID"))->setText(QStringLiteral(" 42 "));
        Computer::press(ask, QStringLiteral("Download"));
        QVERIFY(finished.wait(10000));
        QCOMPARE(pc.toast(), QStringLiteral("Downloaded successfully!"));
        pc.flush();
        Json all = pc.stored();
        QCOMPARE(int(all.size()), 1);
        QCOMPARE(jsonToText(all[0]["name"]), QStringLiteral("Broken"));
        QVERIFY(all[0]["questions"] == Json::array());

        area->openDownloadDialog();
        ask = pc.dialog(QStringLiteral("Enter Questionnaire ID"));
        Computer::field(ask, QStringLiteral("Questionnaire ID"))->setText(QStringLiteral("99"));
        Computer::press(ask, QStringLiteral("Download"));
        // downloadFinished is sent for a missing record as well as for a successful download, so
        // the toast is what tells the two apart.
        QVERIFY(finished.wait(10000));
        QCOMPARE(pc.toast(), QStringLiteral("Questionnaire does not exist in the server"));
        QTRY_VERIFY(!pc.dialog(QStringLiteral("Enter Questionnaire ID")));
        QCOMPARE(int(pc.stored().size()), 1);
    }

    void editorQuestions() {
        Computer pc(nullptr);
        Json local = sampleQuestionnaire("7777777");
        local.erase("password");
        test::await(pc.store().post(kTable, local));
        // The editor and the test share this object, so edits can be read from it at once. The
        // store was given its own record above, and the comparison at the end shows that the edits
        // were saved there too.
        auto record = std::make_shared<Json>(local);
        auto *editor = pc.open(new EditQuestionnaire(*pc.app, record));
        QCOMPARE(jsonToText((*record)["password"]), QString());
        QVERIFY(!editor->fab()->isOpen());
        editor->fab()->mainButton()->click();
        QVERIFY(editor->fab()->isOpen());

        // A new question: options survive switching the type back and forth.
        QDialog *dialog = editor->_addOrEditQuestion(std::nullopt, -1);
        // No question and the index -1 ask for a new entry; an edit, further down, passes the
        // existing question with its position.
        QCOMPARE(dialog->accessibleName(), QStringLiteral("Add Question"));
        Computer::field(dialog, QStringLiteral("Question"))->setText(QStringLiteral("Age group?"));
        auto *type = dialog->findChild<QComboBox *>();
        QCOMPARE(type->currentData().toString(), QStringLiteral("openEnded"));
        QLineEdit *options = Computer::field(dialog, QStringLiteral("Options (comma separated)"));
        QVERIFY(!options->isVisible());
        type->setCurrentIndex(type->findData(QStringLiteral("checkbox")));
        QVERIFY(options->isVisible());
        // The text is split at commas, each piece is trimmed and empty pieces are dropped: six
        // commas here leave only 18-30, 31-50 and 51+.
        options->setText(QStringLiteral(" 18-30 , ,31-50,, 51+ ,"));
        type->setCurrentIndex(type->findData(QStringLiteral("openEnded")));
        type->setCurrentIndex(type->findData(QStringLiteral("checkbox")));
        // Taken just before saving, as a new question's id is the current time in milliseconds
        // written as text. It must therefore be no smaller than this value and at least 13 digits
        // long.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        Computer::press(dialog, QStringLiteral("Save"));
        QCOMPARE(pc.snack(), QStringLiteral("Question saved!"));
        const Json added = (*record)["questions"].back();
        QStringList keys;
        for (auto it = added.begin(); it != added.end(); ++it)
            keys << fromStd(it.key());
        // The order is checked as well as the names, since Json keeps the order in which keys were
        // added.
        QCOMPARE(keys, (QStringList{"id", "question", "type", "chartType", "summary", "responses", "options"}));
        QVERIFY(added["id"].is_string());
        QVERIFY(added["id"].get<std::string>().size() >= 13);
        QVERIFY(std::stoll(added["id"].get<std::string>()) >= before);
        QVERIFY(added["options"] == j("['18-30','31-50','51+']"));
        QVERIFY(added["chartType"] == Json("Pie"));
        QVERIFY(added["summary"] == Json::object());
        QVERIFY(added["responses"] == Json::array());

        // Editing a choice question into an open one clears its options, keeps its answers
        // and drops keys of the old entry.
        (*record)["questions"][0]["responses"] = j("['Yes']");
        dialog = editor->_addOrEditQuestion((*record)["questions"][0], 0);
        // A stored list of options is shown joined with commas, the same form the field accepts
        // when saving.
        QCOMPARE(Computer::field(dialog, QStringLiteral("Options (comma separated)"))->text(),
                 QStringLiteral("Yes,No"));
        type = dialog->findChild<QComboBox *>();
        type->setCurrentIndex(type->findData(QStringLiteral("openEnded")));
        Computer::press(dialog, QStringLiteral("Save"));
        const Json edited = (*record)["questions"][0];
        // The entry is rebuilt from the dialog, so the id must be carried over: the merge on
        // publishing pairs questions by it.
        QCOMPARE(jsonToText(edited["id"]), QStringLiteral("q1"));
        QVERIFY(edited["options"] == Json::array());
        QVERIFY(!edited.contains("location"));

        // Deleting.
        QDialog *confirm = editor->_deleteQuestion(1);
        QCOMPARE(confirm->accessibleName(), QStringLiteral("Delete Question"));
        Computer::press(confirm, QStringLiteral("Delete"));
        QCOMPARE(pc.snack(), QStringLiteral("Question deleted!"));
        // Three questions in the sample, one added and one deleted leave three.
        QCOMPARE(int((*record)["questions"].size()), 3);
        pc.flush();
        const Json saved = test::await(pc.store().get(kTable, QStringLiteral("7777777")));
        QVERIFY(saved["questions"] == (*record)["questions"]);
    }

    // Works without a backend: the record holds its own password, so locking, saving and unlocking
    // are settled on the computer and can be checked directly after each press.
    void editorLock() {
        Computer pc(nullptr);
        test::await(pc.store().post(kTable, sampleQuestionnaire("8888888")));
        auto record = std::make_shared<Json>(sampleQuestionnaire("8888888"));
        auto *editor = pc.open(new EditQuestionnaire(*pc.app, record));

        editor->lockAction()->click();
        QDialog *ask = pc.dialog(QStringLiteral("Set Lock Password"));
        QVERIFY(ask);
        Computer::press(ask, QStringLiteral("Lock")); // empty: nothing happens
        QVERIFY(!editor->locked());

        editor->lockAction()->click();
        ask = pc.dialog(QStringLiteral("Set Lock Password"));
        // The outer spaces are part of the password. A trimmed "p w" is refused when saving below,
        // so no step may tidy the input.
        Computer::field(ask, QStringLiteral("Password"))->setText(QStringLiteral(" p w "));
        Computer::press(ask, QStringLiteral("Lock"));
        QVERIFY(editor->locked());
        QCOMPARE(jsonToText((*record)["password"]), QStringLiteral(" p w "));

        // Saving asks for the password.
        editor->_updateQuestionnaire();
        ask = pc.dialog(QStringLiteral("Enter Password"));
        QVERIFY(ask);
        Computer::field(ask, QStringLiteral("Password"))->setText(QStringLiteral("p w"));
        Computer::press(ask, QStringLiteral("Confirm"));
        QCOMPARE(pc.snack(), QStringLiteral("Wrong password!"));
        QVERIFY(ask->isVisible());
        Computer::field(ask, QStringLiteral("Password"))->setText(QStringLiteral(" p w "));
        Computer::press(ask, QStringLiteral("Confirm"));
        QCOMPARE(pc.snack(), QStringLiteral("Updated!"));

        // The lock survives a restart of the store; the password is not in the file.
        pc.flush();
        {
            // A second store on the same folder and the same secrets stands for a restart. It
            // lives only in this block and is gone before the editor writes again.
            OFFDB again(pc.ctx.settings.cacheDir, pc.ctx.context->secrets());
            const Json reread = test::await(again.get(kTable, QStringLiteral("8888888")));
            QCOMPARE(jsonToText(reread["locked"]), QStringLiteral("true"));
            QCOMPARE(jsonToText(reread["password"]), QStringLiteral(" p w "));
            // The reread above returned the password in full, so it was recovered with the help of
            // the secrets; the file itself must not contain it as plain text.
            QVERIFY(!test::readFile(again._getFilePath()).contains(" p w "));
        }

        // A wrong unlock keeps it locked; the right one opens it.
        editor->lockAction()->click();
        ask = pc.dialog(QStringLiteral("Enter Password to Unlock"));
        Computer::field(ask, QStringLiteral("Password"))->setText(QStringLiteral("nope"));
        Computer::press(ask, QStringLiteral("Unlock"));
        QCOMPARE(pc.snack(), QStringLiteral("Wrong password!"));
        QVERIFY(editor->locked());
        editor->lockAction()->click();
        ask = pc.dialog(QStringLiteral("Enter Password to Unlock"));
        Computer::field(ask, QStringLiteral("Password"))->setText(QStringLiteral(" p w "));
        Computer::press(ask, QStringLiteral("Unlock"));
        QVERIFY(!editor->locked());
        // Unlocking also clears the password in the record, so locking again has to set a new one.
        QCOMPARE(jsonToText((*record)["password"]), QString());
    }

    // Share: a link made from the questionnaire screen, its QR code saved, answers through the
    // web counted on it, and the link closed.
    void shareALink() {
        test::BackendServer backend;
        Computer pc(&backend);
        Db &db = pc.ctx.context->db();
        Json local = sampleQuestionnaire("4444444");
        Json published = local;
        // Posted straight to the backend, so the questions have to be turned into text first, the
        // form published records have. The local copy keeps its list for the screen.
        published["questions"] = dumpCompact(published["questions"]);
        requireAccepted(test::await(db.post(kTable, published)));
        auto record = std::make_shared<Json>(local);
        auto *view = pc.open(new QuestionnaireView(*pc.app, record));
        QSignalSpy opened(view, &QuestionnaireView::opened);
        QVERIFY(opened.wait(5000));

        // The cast gives null when no Share dialog is showing, so the result also tells whether
        // the button worked.
        auto openShare = [&] {
            view->shareAction()->click();
            auto *share = qobject_cast<ShareDialog *>(pc.dialog(QStringLiteral("Share")));
            return share;
        };
        ShareDialog *share = openShare();
        QVERIFY(share);
        // The dialog sends settled after each exchange with the backend: on opening, after making
        // a link and after closing one. Its texts are only worth reading after that signal.
        QSignalSpy settled(share, &ShareDialog::settled);
        QVERIFY(settled.wait(10000));
        QVERIFY(share->state()->text().startsWith(QStringLiteral("No link yet")));
        // The limit on answers for the new link, seen again in the state line as "at most 5".
        share->findChild<QSpinBox *>()->setValue(5);
        Computer::press(share, QStringLiteral("New link"));
        QVERIFY(settled.wait(10000));
        QCOMPARE(share->state()->text(), QStringLiteral("Open · 0 answers through the web · at most 5"));
        const QString url = share->link()->text();
        QVERIFY2(url.startsWith(backend.baseUrl() + QStringLiteral("/q/")), qPrintable(url));
        QVERIFY(!share->qr()->pixmap().isNull());
        QCOMPARE(share->qr()->accessibleDescription(), url);
        Computer::press(share, QStringLiteral("Copy link"));
        QCOMPARE(QApplication::clipboard()->text(), url);
        Computer::press(share, QStringLiteral("Save QR code"));
        QVERIFY(pc.snack().startsWith(QStringLiteral("QR code saved to ")));
        // The path is whatever follows the fixed words in the message. Loading the image from
        // there proves that a readable file was written, and a QR code must be square.
        const QImage saved(pc.snack().mid(QStringLiteral("QR code saved to ").size()));
        QVERIFY(!saved.isNull() && saved.width() == saved.height());

        // A respondent answers through the page: the count shows when the screen opens again.
        QNetworkAccessManager net;
        QNetworkRequest post{QUrl(url)};
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        // Sends what the web form would: a new submission id as sid, and the answer under "q."
        // followed by the question's id, which gives q.q1 for the first question.
        QNetworkReply *reply = net.post(post, QByteArray("sid=") + submissions::newId().c_str() + "&q.q1=Yes");
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();
        // The count is read when the dialog opens, so it has to be closed and opened again to show
        // the new answer.
        Computer::press(share, QStringLiteral("Done"));
        share = openShare();
        QSignalSpy settledAgain(share, &ShareDialog::settled);
        QVERIFY(settledAgain.wait(10000));
        QCOMPARE(share->state()->text(), QStringLiteral("Open · 1 answer through the web · at most 5"));
        QCOMPARE(share->link()->text(), url);

        Computer::press(share, QStringLiteral("Close link"));
        QVERIFY(settledAgain.wait(10000));
        QCOMPARE(share->state()->text(), QStringLiteral("Closed · 1 answer through the web · at most 5"));
        // After closing, the button still exists but is hidden, since a closed link cannot be
        // closed again.
        QVERIFY(!test::named<QPushButton>(share, QStringLiteral("Close link"), false)->isVisible());
        Computer::press(share, QStringLiteral("Done"));

        // A questionnaire the backend does not hold is published first.
        auto *other = pc.open(new QuestionnaireView(*pc.app, std::make_shared<Json>(sampleQuestionnaire("4444445"))));
        QSignalSpy otherOpened(other, &QuestionnaireView::opened);
        QVERIFY(otherOpened.wait(5000));
        other->shareAction()->click();
        share = qobject_cast<ShareDialog *>(pc.dialog(QStringLiteral("Share")));
        // The id 4444445 was never posted to this backend. settled is sent for this outcome too,
        // so the wait works the same as for a link that can be made.
        QSignalSpy refused(share, &ShareDialog::settled);
        QVERIFY(refused.wait(10000));
        QCOMPARE(share->state()->text(), QStringLiteral("Publish the questionnaire before sharing it."));
    }

    void answerAndSubmit() {
        Computer pc(nullptr);
        Json local = sampleQuestionnaire("9999999");
        test::await(pc.store().post(kTable, local));
        auto record = std::make_shared<Json>(local);
        auto *view = pc.open(new QuestionnaireView(*pc.app, record));
        QSignalSpy opened(view, &QuestionnaireView::opened);
        QVERIFY(opened.wait(5000));
        // Opening the screen without a position only shows this notice. Answers can still be
        // submitted, and each location entry below still has a numeric latitude.
        QCOMPARE(pc.toast(), QStringLiteral("❌ No location available."));
        QCOMPARE(jsonToText(view->currentUser()["id"]), QStringLiteral("7"));
        QStringList tabs;
        for (int i = 0; i < view->tabBar()->count(); ++i)
            tabs << view->tabBar()->tabText(i);
        QCOMPARE(tabs, (QStringList{"Questions", "Responses", "Summary"}));

        view->copyIdAction()->click();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("9999999"));
        QCOMPARE(pc.snack(), QStringLiteral("ID copied to clipboard!"));

        // Finds choices by their visible text, which serves radio buttons and checkboxes alike. A
        // click toggles a checkbox, so ticking the same option twice would clear it again.
        auto tick = [&](const QString &name) {
            for (auto *b : view->questionsTab()->findChildren<QAbstractButton *>())
                if (b->text() == name && b->isVisible()) b->click();
        };
        tick(QStringLiteral("No"));
        tick(QStringLiteral("C"));
        tick(QStringLiteral("A"));
        tick(QStringLiteral("B"));
        Computer::field(view->questionsTab(), QStringLiteral("Your answer"))->setText(QStringLiteral("Because"));
        // The options were ticked as C, A, B and come out sorted, so the order of the clicks
        // leaves no trace in the answer.
        QVERIFY(view->answers().at(1) == j("['A','B','C']"));

        QSignalSpy submitted(view, &QuestionnaireView::submitted);
        Computer::press(view->questionsTab(), QStringLiteral("Submit"));
        QVERIFY(submitted.wait(5000));
        QCOMPARE(pc.snack(), QStringLiteral("Responses submitted successfully"));
        // The form is emptied after a submission, so the second Submit below really does send
        // nothing.
        QVERIFY(view->answers().empty());

        // Nothing answered: no responses, one more location entry.
        Computer::press(view->questionsTab(), QStringLiteral("Submit"));
        QVERIFY(submitted.wait(5000));
        pc.flush();
        const Json stored = test::await(pc.store().get(kTable, QStringLiteral("9999999")));
        QVERIFY(stored["questions"][0]["responses"] == j("['No']"));
        // A multiple choice answer is a list, so the responses are a list of lists, while the
        // other two kinds store one plain text per respondent.
        QVERIFY(stored["questions"][1]["responses"] == j("[['A','B','C']]"));
        QVERIFY(stored["questions"][2]["responses"] == j("['Because']"));
        QVERIFY(stored["questions"] == (*record)["questions"]); // the shared record holds them too
        // The location is a JSON list kept as text, so it is parsed before its entries are
        // counted.
        const Json locations = parseJson(stored["location"].get<std::string>());
        QCOMPARE(int(locations.size()), 2);
        QStringList keys;
        for (auto it = locations[0].begin(); it != locations[0].end(); ++it)
            keys << fromStd(it.key());
        QCOMPARE(keys, (QStringList{"userId", "latitude", "longitude", "responseIndex", "timestamp", "submissionId"}));
        // Each submission has its own id, and each answer names it; both wait to be published.
        QVERIFY(locations[0]["submissionId"] != locations[1]["submissionId"]);
        // responseIds stands beside responses: q1 has one answer and so one id, that of the first
        // submission. The empty second submission adds none.
        QVERIFY(stored["questions"][0]["responseIds"] == Json::array({locations[0]["submissionId"]}));
        QCOMPARE(waitingCount(stored), 2);
        QCOMPARE(questionnaireRowSubtitle(*record).endsWith(QStringLiteral("  |  2 waiting to be published")), true);
        QCOMPARE(jsonToText(locations[0]["userId"]), QStringLiteral("7"));
        QVERIFY(locations[0]["latitude"].is_number_float());
        QVERIFY(locations[0]["responseIndex"] == Json(0));
        // The index counts submissions, not answers, so the empty one still takes the next number.
        QVERIFY(locations[1]["responseIndex"] == Json(1));
        // Accepts fractions of a second with either three or six digits.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$"))
                    .match(jsonToText(locations[1]["timestamp"]))
                    .hasMatch());
        QCOMPARE(jsonToText((*record)["location"]), fromStd(stored["location"].get<std::string>()));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// a class with Q_OBJECT is declared in this source file, not in a header.
QTEST_MAIN(TestResearchFlow)
#include "test_research_flow.moc"
