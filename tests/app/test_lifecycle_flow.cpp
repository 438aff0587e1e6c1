// Sessions that end, locks that follow the questionnaire, publications that wait and
// questionnaires that keep their identity, against a real backend server on a loopback port.

#include "app/frame/my_app.h"
#include "app/frame/session_renewal.h"
#include "app/frame/snack_bar.h"
#include "app/pages/login_page.h"
#include "app/research/edit_questionnaire.h"
#include "app/research/questionnaires_page.h"
#include "app/startup/routes.h"
#include "app/widgets/form_dialog.h"
#include "app/widgets/loading_overlay.h"
#include "backend_server.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/research/publication_queue.h"
#include "core/research/publishing.h"
#include "core/research/questionnaire_records.h"
#include "core/research/research_workflows.h"
#include "core/session/session.h"
#include "core/session/session_token.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "test_context.h"
#include "test_util.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tolvane;
using tolvane::test::j;

namespace {

const QString kTable = QStringLiteral("questionnaires");
const QString kEmail = QStringLiteral("amina@example.org");
const QString kPassword = QStringLiteral("pw");

Json user() {
    return j("{'id':'7','name':'Amina','email':'amina@example.org','role':'user'}");
}

// One computer running the app, logged in as Amina. The first signs her up; the others log in.
struct Computer {
    test::TestContext ctx;
    std::unique_ptr<MyApp> app;

    Computer(test::BackendServer &backend, bool signUp)
        : ctx(nullptr, [&backend](Settings &s) { s = backend.settings(s); }) {
        ctx.login(user());
        ctx.useSession(signUp ? backend.signUp(kEmail, kPassword, QStringLiteral("7"))
                              : backend.login(kEmail, kPassword));
        app = std::make_unique<MyApp>(*ctx.context);
        installRoutes(*app);
        app->resize(1000, 760);
        app->show();
        app->replaceNamed(QString());
    }
    AppContext &context() { return *ctx.context; }
    OFFDB &store() { return ctx.context->offdb(); }
    QString session() { return test::await(ctx.context->sessionToken().read()); }
    // Ends this computer's session on the backend, as a log-out elsewhere or a expiry would.
    void endSession() {
        const QString token = session();
        QCOMPARE(test::await(ctx.context->db().account(QStringLiteral("logout"), Json::object(), token)).status, 200);
    }
    std::shared_ptr<Json> keep(Json record) {
        test::await(store().post(kTable, record));
        return ctx.context->questionnaires().share(std::move(record));
    }
    QString toast() const { return app->overlay().text(); }
    QDialog *dialog(const QString &title) const {
        for (auto *d : app->findChildren<QDialog *>())
            if (d->accessibleName() == title && d->isVisible()) return d;
        return nullptr;
    }
    QuestionnairesPage *listPage() {
        auto *page = new QuestionnairesPage(*app);
        QSignalSpy loaded(page, &QuestionnairesPage::loaded);
        app->push(page);
        if (!loaded.wait(5000)) return nullptr;
        return page;
    }
};

void press(QWidget *within, const QString &name) {
    for (auto *b : within->findChildren<QAbstractButton *>()) {
        if (b->accessibleName() == name && b->isVisible()) {
            b->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + name));
}

QLineEdit *field(QWidget *within, const QString &name) {
    for (auto *e : within->findChildren<QLineEdit *>())
        if (e->accessibleName() == name) return e;
    return nullptr;
}

// A questionnaire with one answer to each of its two questions (one submission, made here).
Json questionnaire(const std::string &id, const std::string &name, const std::string &answer,
                   const std::string &creationId = {}) {
    Json record = j("{'respondents':'5','locked':'false','gpsEnabled':'false','password':'','location':[],"
                    "'questions':[{'summary':{},'id':'q1','type':'openEnded','chartType':'Pie','question':'Why?',"
                    "'options':[],'responses':[]}]}");
    record["id"] = id;
    record["name"] = name;
    record["questions"][0]["responses"] = Json::array({answer});
    if (!creationId.empty()) record["creationId"] = creationId;
    return record;
}

Json serverRecord(Db &db, qint64 id) {
    GetArgs args;
    args.id = id;
    return test::await(db.get(kTable, args));
}

// The answers the backend holds for the questionnaire's first question.
Json serverAnswers(Db &db, qint64 id) {
    const Json record = serverRecord(db, id);
    if (!record.is_object()) return Json();
    return parseJson(jsonToText(record["questions"]))[0]["responses"];
}

QString rowSubtitle(QuestionnairesPage *page, int row) {
    const auto rows = page->findChildren<QLabel *>(QStringLiteral("rowSubtitle"));
    QStringList texts;
    for (QLabel *label : rows)
        if (label->isVisible() || !label->isHidden()) texts << label->text();
    return texts.value(row);
}

} // namespace

class TestLifecycleFlow : public QObject {
    Q_OBJECT
private slots:
    // The session ends while a publication runs: the "Log in again" dialog asks for the password
    // (a wrong one keeps it open and says why), and the publication then finishes. Cancelled,
    // the publication fails as before and the screen stays as it was.
    void endedSessionMidPublication() {
        test::BackendServer backend;
        Computer pc(backend, true);
        pc.keep(questionnaire("3456789", "Water", "Wells are far"));
        pc.keep(questionnaire("4567890", "Roads", "Mud"));
        auto *page = pc.listPage();
        QVERIFY(page);
        pc.endSession();

        QSignalSpy uploaded(page, &QuestionnairesPage::uploadFinished);
        page->upload(0);
        QTRY_VERIFY(pc.dialog(QStringLiteral("Log in again")));
        QDialog *dialog = pc.dialog(QStringLiteral("Log in again"));
        QVERIFY(dialog->findChildren<QLabel *>().size() > 0);
        bool namesAccount = false;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            namesAccount |= label->accessibleName().contains(kEmail);
        QVERIFY(namesAccount);
        field(dialog, QStringLiteral("Password"))->setText(QStringLiteral("wrong"));
        press(dialog, QStringLiteral("Log in"));
        auto *problem = dialog->findChild<QLabel *>(QStringLiteral("renewProblem"));
        QTRY_COMPARE(problem->accessibleName(), QStringLiteral("Incorrect email or password"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(uploaded.count(), 0);

        field(dialog, QStringLiteral("Password"))->setText(kPassword);
        press(dialog, QStringLiteral("Log in"));
        QVERIFY(uploaded.wait(10000));
        QCOMPARE(pc.toast(), QStringLiteral("Questionnaire uploaded successfully!"));
        QCOMPARE_JSON(serverAnswers(pc.context().db(), 3456789), j("['Wells are far']"));
        QCOMPARE(pc.app->currentPage(), page);

        // Cancelled: the action fails with the ended session, nothing is lost.
        pc.app->overlay().dismiss();
        pc.endSession();
        QSignalSpy again(page, &QuestionnairesPage::uploadFinished);
        page->upload(1);
        QTRY_VERIFY(pc.dialog(QStringLiteral("Log in again")));
        press(pc.dialog(QStringLiteral("Log in again")), QStringLiteral("Cancel"));
        QVERIFY(again.wait(10000));
        QCOMPARE(pc.toast(), kSessionEnded);
        QCOMPARE(pc.app->currentPage(), page);
        QVERIFY(serverRecord(*backend.client(backend.adminSession()), 4567890).is_null());
        QCOMPARE(page->records().size(), size_t(2));
    }

    // Where a run starts: a session the backend no longer takes (or none kept) opens the login
    // screen with the address filled in; a live one goes home.
    void startUpWithDeadSession_data() {
        QTest::addColumn<QString>("session");
        QTest::addColumn<bool>("home");
        QTest::newRow("ended on the backend") << QStringLiteral("ended") << false;
        QTest::newRow("not kept (no keychain)") << QStringLiteral("none") << false;
        QTest::newRow("live") << QStringLiteral("live") << true;
    }
    void startUpWithDeadSession() {
        QFETCH(QString, session);
        QFETCH(bool, home);
        test::BackendServer backend;
        test::TestContext ctx(nullptr, [&backend](Settings &s) { s = backend.settings(s); });
        const QString token = backend.signUp(kEmail, kPassword, QStringLiteral("7"));
        ctx.login(user());
        if (session != QLatin1String("none")) ctx.useSession(token);
        if (session == QLatin1String("ended")) {
            QCOMPARE(test::await(ctx.context->db().account(QStringLiteral("logout"), Json::object(), token)).status,
                     200);
        }
        MyApp app(*ctx.context);
        installRoutes(app);
        app.start();
        if (home) {
            QTRY_VERIFY(!qobject_cast<LoginPage *>(app.currentPage()));
            QVERIFY(ctx.context->session().check());
            return;
        }
        QTRY_COMPARE(field(app.currentPage(), QStringLiteral("Email"))->text(), kEmail);
        QVERIFY(qobject_cast<LoginPage *>(app.currentPage()));
        QVERIFY(!ctx.context->session().check());
        QCOMPARE(test::await(ctx.context->sessionToken().read()), QString());
        QTest::qWait(100);
        QVERIFY(qobject_cast<LoginPage *>(app.currentPage()));
    }

    // A lock set after the first publication, changed and removed: each time the password set
    // here opens the questionnaire on another computer, and only it.
    void lockFollowsTheQuestionnaire() {
        test::BackendServer backend;
        Computer here(backend, true);
        const auto elsewhere = backend.client(backend.login(kEmail, kPassword));
        auto record = here.keep(questionnaire("2345678", "Water", "Far", "c1"));
        QuestionnairePublishWorkflow publish(here.context());
        QSignalSpy published(&publish, &QuestionnairePublishWorkflow::finished);
        QVERIFY(publish.start(record));
        QVERIFY(published.wait(10000));
        QCOMPARE(jsonToText(serverRecord(*elsewhere, 2345678)["locked"]), QStringLiteral("false"));

        auto opens = [&](const QString &password) { return test::await(elsewhere->checkLock(2345678, password)); };
        // Set in the editor, as the user does it.
        auto *editor = new EditQuestionnaire(*here.app, record);
        here.app->push(editor);
        editor->lockAction()->click();
        QDialog *set = here.dialog(QStringLiteral("Set Lock Password"));
        QVERIFY(set);
        field(set, QStringLiteral("Password"))->setText(QStringLiteral("first"));
        press(set, QStringLiteral("Lock"));
        QTRY_VERIFY(!lockPending(*record));
        QVERIFY(opens(QStringLiteral("first")));
        QVERIFY(!opens(QString()));
        QCOMPARE(jsonToText(serverRecord(*elsewhere, 2345678)["locked"]), QStringLiteral("true"));
        // Another computer's publication needs that password now.
        const Json body = j("{'questions':[],'submissions':[]}");
        QCOMPARE(jsonToText(test::await(elsewhere->publish(2345678, body, QStringLiteral("x")))["error"]),
                 QStringLiteral("Wrong password!"));
        QVERIFY(test::await(elsewhere->publish(2345678, body, QStringLiteral("first"))).contains("added"));

        // Changed: unlocked with the old password, locked with a new one.
        editor->lockAction()->click();
        QDialog *unlock = here.dialog(QStringLiteral("Enter Password to Unlock"));
        field(unlock, QStringLiteral("Password"))->setText(QStringLiteral("first"));
        press(unlock, QStringLiteral("Unlock"));
        QTRY_VERIFY(!editor->locked());
        editor->lockAction()->click();
        set = here.dialog(QStringLiteral("Set Lock Password"));
        field(set, QStringLiteral("Password"))->setText(QStringLiteral("second"));
        press(set, QStringLiteral("Lock"));
        QTRY_VERIFY(!lockPending(*record) && opens(QStringLiteral("second")));
        QVERIFY(!opens(QStringLiteral("first")));

        // Removed.
        editor->lockAction()->click();
        unlock = here.dialog(QStringLiteral("Enter Password to Unlock"));
        field(unlock, QStringLiteral("Password"))->setText(QStringLiteral("second"));
        press(unlock, QStringLiteral("Unlock"));
        QTRY_VERIFY(!lockPending(*record) && opens(QString()));
        QVERIFY(!opens(QStringLiteral("second")));
        QCOMPARE(jsonToText(serverRecord(*elsewhere, 2345678)["locked"]), QStringLiteral("false"));

        // Offline the change waits with the publication, which sends it first.
        backend.killHard();
        changeLock(*record, QStringLiteral("third"));
        LockChangeWorkflow change(here.context());
        QSignalSpy changed(&change, &LockChangeWorkflow::finished);
        QVERIFY(change.start(record));
        QVERIFY(changed.wait(10000));
        QCOMPARE(changed.first().first().toBool(), false);
        QVERIFY(here.context().publications().waiting(QStringLiteral("2345678")));
        backend.restart();
        test::await(here.context().publications().retry());
        QVERIFY(!here.context().publications().waiting(QStringLiteral("2345678")));
        QVERIFY(opens(QStringLiteral("third")));
        QVERIFY(!opens(QString()));
    }

    // A first publication carries its lock: the server copy is locked with that password.
    void firstPublicationCarriesItsLock() {
        test::BackendServer backend;
        Computer here(backend, true);
        const auto elsewhere = backend.client(backend.login(kEmail, kPassword));
        Json local = questionnaire("2222222", "Water", "Far", "c1");
        changeLock(local, QStringLiteral("kept"));
        auto record = here.keep(local);
        QuestionnairePublishWorkflow publish(here.context());
        QSignalSpy published(&publish, &QuestionnairePublishWorkflow::finished);
        QVERIFY(publish.start(record));
        QVERIFY(published.wait(10000));
        QVERIFY(test::await(elsewhere->checkLock(2222222, QStringLiteral("kept"))));
        QVERIFY(!test::await(elsewhere->checkLock(2222222, QString())));
        QCOMPARE(jsonToText(serverRecord(*elsewhere, 2222222)["locked"]), QStringLiteral("true"));
        QVERIFY(!lockPending(*record));
    }

    // A publication that waits for the backend and is then refused (session ended: 401; a lock
    // this computer cannot open: 403) stays waiting, its row says why, across a restart, until
    // the user publishes it again.
    void queuedPublicationSurvivesRefusalsAndRestart() {
        test::BackendServer backend;
        Computer pc(backend, true);
        const auto elsewhere = backend.client(backend.login(kEmail, kPassword));
        // Locked on the backend by another computer; held here as downloaded (no password).
        Json onServer = questionnaire("5555555", "Locked", "theirs");
        onServer["questions"][0]["responses"] = Json::array();
        onServer["password"] = "s3cret";
        onServer["questions"] = dumpCompact(onServer["questions"]);
        requireAccepted(test::await(elsewhere->post(kTable, onServer)));
        Json locked = questionnaire("5555555", "Locked", "ours");
        locked["locked"] = "true";
        pc.keep(locked);
        pc.keep(questionnaire("6666666", "Open", "ours too"));
        PublicationQueue &queue = pc.context().publications();
        queue.queue(QStringLiteral("5555555"), QString());
        queue.queue(QStringLiteral("6666666"), QString());
        pc.endSession();

        auto *page = pc.listPage();
        QVERIFY(page);
        queue.retry();
        QTRY_VERIFY(pc.dialog(QStringLiteral("Log in again")));
        press(pc.dialog(QStringLiteral("Log in again")), QStringLiteral("Cancel"));
        QTRY_VERIFY(queue.state(QStringLiteral("5555555")) != PublicationQueue::State::Unreachable &&
                    queue.state(QStringLiteral("6666666")) != PublicationQueue::State::Unreachable);
        // The other waits for the same log-in: no second dialog asked for it.
        QCOMPARE(queue.stateText(QStringLiteral("6666666")), QStringLiteral("waiting: log in again"));
        QTRY_VERIFY(rowSubtitle(page, 1).endsWith(QStringLiteral("waiting: log in again")));
        // Retries leave a refused publication alone: no dialog comes back on its own.
        test::await(queue.retry());
        QVERIFY(!pc.dialog(QStringLiteral("Log in again")));
        QVERIFY(queue.waiting(QStringLiteral("5555555")));

        // Logged in again, the publication meets the lock it cannot open: 403.
        pc.ctx.useSession(backend.login(kEmail, kPassword));
        queue.queue(QStringLiteral("5555555"), QString());
        test::await(queue.retry());
        QCOMPARE(queue.stateText(QStringLiteral("5555555")), QStringLiteral("waiting: lock password needed"));
        QTRY_VERIFY(rowSubtitle(page, 0).endsWith(QStringLiteral("waiting: lock password needed")));
        QCOMPARE_JSON(serverAnswers(*elsewhere, 5555555), Json::array());

        // A restart (passwords are not kept): the publications still wait, with their states.
        pc.app.reset();
        test::await(pc.store().flush());
        AppContext restarted(pc.ctx.settings, std::make_unique<MemorySecretStore>());
        test::await(restarted.sessionToken().set(backend.login(kEmail, kPassword)));
        test::await(restarted.publications().resume());
        QCOMPARE(restarted.publications().stateText(QStringLiteral("5555555")),
                 QStringLiteral("waiting: lock password needed"));
        QCOMPARE(restarted.publications().stateText(QStringLiteral("6666666")),
                 QStringLiteral("waiting: log in again"));
        test::await(restarted.publications().retry());
        QVERIFY(restarted.publications().waiting(QStringLiteral("5555555")));

        // The user acts on each: publishes with the lock password, publishes the other.
        MyApp app(restarted);
        installRoutes(app);
        app.show();
        app.replaceNamed(QString());
        auto *list = new QuestionnairesPage(app);
        QSignalSpy loaded(list, &QuestionnairesPage::loaded);
        app.push(list);
        QVERIFY(loaded.wait(5000));
        QSignalSpy uploaded(list, &QuestionnairesPage::uploadFinished);
        list->upload(0);
        QDialog *ask = nullptr;
        for (auto *d : app.findChildren<QDialog *>())
            if (d->accessibleName() == QLatin1String("Enter Password") && d->isVisible()) ask = d;
        QVERIFY(ask);
        field(ask, QStringLiteral("Password"))->setText(QStringLiteral("s3cret"));
        press(ask, QStringLiteral("Confirm"));
        QVERIFY(uploaded.wait(10000));
        list->upload(1);
        QVERIFY(uploaded.wait(10000));
        QVERIFY(!restarted.publications().waiting(QStringLiteral("5555555")));
        QVERIFY(!restarted.publications().waiting(QStringLiteral("6666666")));
        QCOMPARE_JSON(serverAnswers(*elsewhere, 5555555), j("['ours']"));
        QCOMPARE_JSON(serverAnswers(*elsewhere, 6666666), j("['ours too']"));
        test::await(restarted.offdb().flush());
    }

    // Deleting a questionnaire whose answers wait to be published asks first, naming how many.
    void deleteAsksForWaitingAnswers() {
        test::BackendServer backend;
        Computer pc(backend, true);
        Json record = questionnaire("7777777", "Water", "a");
        record[kWaitingSubmissions] = j("['s1','s2','s3']");
        pc.keep(record);
        auto *page = pc.listPage();
        QVERIFY(page);
        page->confirmDelete(0);
        QDialog *ask = pc.dialog(QStringLiteral("delete Questionnaire"));
        QVERIFY(ask);
        bool named = false;
        for (QLabel *label : ask->findChildren<QLabel *>())
            named |= label->text().contains(QStringLiteral("3 answers not published yet"));
        QVERIFY(named);
    }

    // Two questionnaires drafted under the same id on two computers: both are published, the
    // second under a new id it tells, and each keeps its own answers. A download then a
    // publication stays one questionnaire (no new id).
    void sameIdTwoQuestionnaires() {
        test::BackendServer backend;
        Computer first(backend, true);
        Computer second(backend, false);
        Db &db = first.context().db();
        auto mine = first.keep(questionnaire("1234567", "Water", "from the first", "uuid-first"));
        auto theirs = second.keep(questionnaire("1234567", "Roads", "from the second", "uuid-second"));

        QuestionnairePublishWorkflow one(first.context());
        QSignalSpy oneDone(&one, &QuestionnairePublishWorkflow::finished);
        QVERIFY(one.start(mine));
        QVERIFY(oneDone.wait(10000));

        auto *page = second.listPage();
        QVERIFY(page);
        QSignalSpy uploaded(page, &QuestionnairesPage::uploadFinished);
        page->upload(0);
        QVERIFY(uploaded.wait(10000));
        const QString moved = jsonToText((*theirs)["id"]);
        QVERIFY(moved != QLatin1String("1234567"));
        QCOMPARE(second.app->snackBar().text(),
                 QStringLiteral("Questionnaire 1234567 was already on the server: this questionnaire is now %1.")
                     .arg(moved));
        QCOMPARE_JSON(serverAnswers(db, 1234567), j("['from the first']"));
        QCOMPARE(jsonToText(serverRecord(db, 1234567)["name"]), QStringLiteral("Water"));
        QCOMPARE_JSON(serverAnswers(db, moved.toLongLong()), j("['from the second']"));
        QCOMPARE(jsonToText(serverRecord(db, moved.toLongLong())["name"]), QStringLiteral("Roads"));
        // Here, the questionnaire lives under its new id only.
        const Json stored = test::await(second.store().get(kTable, QString()));
        QCOMPARE(int(stored.size()), 1);
        QCOMPARE(jsonToText(stored[0]["id"]), moved);

        // The second computer downloads the first's questionnaire, answers and publishes it: the
        // same questionnaire, not a renumbered copy.
        QuestionnaireDownloadWorkflow download(second.context());
        QSignalSpy downloaded(&download, &QuestionnaireDownloadWorkflow::finished);
        QVERIFY(download.start(1234567));
        QVERIFY(downloaded.wait(10000));
        const Json copy = test::await(second.store().get(kTable, QStringLiteral("1234567")));
        QCOMPARE(jsonToText(copy["creationId"]), QStringLiteral("uuid-first"));
        auto held = second.context().questionnaires().share(copy);
        QuestionnairePublishWorkflow two(second.context());
        QSignalSpy twoDone(&two, &QuestionnairePublishWorkflow::finished);
        QSignalSpy renumbered(&two, &QuestionnairePublishWorkflow::renumbered);
        QVERIFY(two.start(held));
        QVERIFY(twoDone.wait(10000));
        QCOMPARE(renumbered.count(), 0);
        QCOMPARE(jsonToText((*held)["id"]), QStringLiteral("1234567"));
        QCOMPARE_JSON(serverAnswers(db, 1234567), j("['from the first']"));
    }
};

QTEST_MAIN(TestLifecycleFlow)
#include "test_lifecycle_flow.moc"
