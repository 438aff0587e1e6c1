// The account screen, the update download and the agents list against the real backend
// server on a loopback port (and a loopback peer for the installer).

#include "app/frame/my_app.h"
#include "app/frame/session_renewal.h"
#include "app/frame/snack_bar.h"
#include "app/pages/agents_page.h"
#include "app/pages/app_expired_page.h"
#include "app/pages/home_page.h"
#include "app/pages/login_page.h"
#include "app/pages/my_account_page.h"
#include "app/widgets/form_dialog.h"
#include "app/widgets/loading_overlay.h"
#include "backend_server.h"
#include "core/ai/model_client.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/session/credentials.h"
#include "core/session/preferences.h"
#include "core/session/session.h"
#include "core/session/session_token.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "raw_http_server.h"
#include "recording_desktop.h"
#include "recording_permissions.h"
#include "running_app.h"
#include "scripted_model_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QAccessible>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <qfloat16.h>
#include <tuple>

using namespace tolvane;
using tolvane::test::j;
using tolvane::test::RawHttpServer;

namespace {

// The same table name serves the backend's client and the local store.
const QString kUsers = QStringLiteral("users");

// One computer running the app against `settings` (the backend's, or a dead address).
struct Computer {
    // Built before `app`, whose start in the constructor's body already needs the context.
    test::TestContext ctx;
    // Written by test::startApp() at each start, so read it anew after a restart. It records the
    // addresses and files the app asked to have opened.
    test::RecordingDesktop *desktop;
    std::unique_ptr<MyApp> app;

    explicit Computer(const std::function<void(Settings &)> &adjust) : ctx(nullptr, adjust) { startApp(); }
    // Ends the app while the context it was started on still exists.
    ~Computer() { app.reset(); }
    AppContext &context() { return *ctx.context; }
    Db &db() { return ctx.context->db(); }

    void startApp() { app = test::startApp(*ctx.context, &desktop, {1000, 800}); }
    // The program started again over the same files, on a computer whose keychain is gone:
    // the secrets it held are lost.
    void restartWithoutSecrets() {
        // The order matters: the app goes first because it uses the context, and the old context
        // goes before a new one opens the same files.
        app.reset();
        // Writes still waiting must reach the store file now, or the restarted program would lack
        // records for a reason that has nothing to do with the keychain.
        test::await(ctx.context->offdb().flush());
        ctx.context.reset();
        auto permissions = std::make_unique<test::RecordingPermissions>();
        // The plain pointer is taken before the move below, which leaves `permissions` empty.
        ctx.permissions = permissions.get();
        // The new memory store holds no secrets, which is what makes the keychain "gone". The
        // settings are the same ones, so the preferences and the local store are found again.
        ctx.context =
            std::make_unique<AppContext>(ctx.settings, std::make_unique<MemorySecretStore>(), std::move(permissions));
        startApp();
    }

    // Logs `user` in as a login does and opens the "Account" tab.
    MyAccountPage *openAccount(const Json &user) {
        // This puts the user on this computer only. A test that needs the account on the backend
        // as well calls createAmina() and hands its session to ctx.useSession().
        ctx.login(user);
        return openAccountTab();
    }
    // Opens the home screen of the user logged in and its "Account" tab.
    MyAccountPage *openAccountTab() {
        // The empty route name leads to the home screen. A failed step here or below returns null,
        // which the calling test checks with QVERIFY.
        app->replaceNamed(QString());
        auto *home = qobject_cast<HomePage *>(app->currentPage());
        if (!home) return nullptr;
        // Page and spy are made without returning to the event loop, so the load's end is still to
        // come when the wait begins.
        QSignalSpy loaded(home, &HomePage::userLoaded);
        if (!loaded.wait(5000)) return nullptr;
        // Looked up by label because the position depends on the role: for an administrator the
        // tabs are Document, Research, Admin and Account, which puts this one at index 3.
        home->selectTab(int(home->tabLabels().indexOf(QStringLiteral("Account"))));
        auto *page = qobject_cast<MyAccountPage *>(home->currentTabPage());
        if (!page) return nullptr;
        QSignalSpy pageLoaded(page, &MyAccountPage::userLoaded);
        if (!pageLoaded.wait(5000)) return nullptr;
        return page;
    }
    // Finds a button by its accessible name and passes over hidden ones. Null therefore also means
    // "not offered at the moment", which tests use to check that an action is unavailable.
    QAbstractButton *button(QWidget *in, const QString &name) const {
        for (auto *b : in->findChildren<QAbstractButton *>())
            if (b->accessibleName() == name && b->isVisible()) return b;
        return nullptr;
    }
    // The click runs the connected slots before it returns, so a test can check at once what the
    // page shows while its request is still under way. A missing button marks the test as failed
    // but returns only from this helper; the test itself goes on.
    void click(QWidget *in, const QString &name) const {
        QAbstractButton *b = button(in, name);
        QVERIFY2(b, qPrintable(QStringLiteral("no button ") + name));
        b->click();
    }
    // Asks the backend through the app's own client, not the local store, so a test sees what a
    // save really changed there.
    Json serverRecord(qint64 id) {
        GetArgs args;
        args.id = id;
        return test::await(db().get(kUsers, args));
    }
    // Logs in through the real login page and tells whether the home screen came up. It ends the
    // current session and replaces the page, so a test must open the account tab again before it
    // goes on with it.
    bool canLogIn(const QString &email, const QString &password) {
        context().session().logout();
        // A text left from an earlier refused attempt would otherwise satisfy the wait below
        // before this attempt has an answer.
        app->overlay().dismiss();
        app->replaceNamed(QStringLiteral("login-page"));
        auto *login = qobject_cast<LoginPage *>(app->currentPage());
        if (!login) return false;
        for (auto *edit : login->findChildren<QLineEdit *>()) {
            if (edit->accessibleName() == QLatin1String("Email")) edit->setText(email);
            if (edit->accessibleName() == QLatin1String("Password")) edit->setText(password);
        }
        button(login, QStringLiteral("Login"))->click();
        // Waits for either outcome, so a refusal does not cost the whole ten seconds. The second
        // cast then tells them apart: a refusal and a timeout both give false.
        return QTest::qWaitFor(
                   [&] {
                       return qobject_cast<HomePage *>(app->currentPage()) ||
                              app->overlay().text() == QLatin1String("Incorrect email or password");
                   },
                   10000) &&
               qobject_cast<HomePage *>(app->currentPage());
    }
};

// The returned function keeps a reference to `backend`, so it must be used while that server
// exists.
std::function<void(Settings &)> against(const test::BackendServer &backend) {
    return [&backend](Settings &s) {
        // This assigns the whole structure, so it comes before the single addresses; set earlier,
        // they could be overwritten.
        s = backend.settings(s);
        // These addresses are never contacted: the tests only compare them with what the recording
        // desktop was asked to open.
        s.messagingBaseUrl = QStringLiteral("https://wa.me/");
        s.privacyUrl = QStringLiteral("https://tolvane.example/privacy");
        s.modelKeyPageUrl = QStringLiteral("https://keys.example/new");
    };
}

// The record both sides start from: tests log in with it locally, and createAmina() puts the same
// values on the backend. A difference found later therefore comes from the test's own steps.
Json amina() {
    Json u = j("{'id': '4242', 'name': 'Amina', 'username': 'Amina', 'email': 'amina@example.org', 'mobile': '615',"
               " 'role': 'user', 'status': 'active', 'api_key': 'old-key'}");
    return u;
}

// Amina's account on the backend as amina() describes it, her password "old-pass"; her session.
QString createAmina(test::BackendServer &backend) {
    // The id is fixed at 4242 so that the backend's account and the local record of amina() are
    // the same user.
    const QString session =
        backend.signUp(QStringLiteral("amina@example.org"), QStringLiteral("old-pass"), QStringLiteral("4242"));
    Json fields = amina();
    // The id and the email were given at sign-up; the id also goes into the update call as its own
    // argument.
    fields.erase("id");
    fields.erase("email");
    requireAccepted(test::await(backend.client(session)->update(kUsers, 4242, fields)));
    return session;
}

// Records added as an administrator does.
void addUser(test::BackendServer &backend, const Json &record) {
    requireAccepted(test::await(backend.client(backend.adminSession())->post(kUsers, record)));
}

} // namespace

// Each test builds its servers before its Computer, so the app is taken down before the servers it
// talks to, unless a test ends one on purpose. Controls are found by accessible name, and spies
// are set up before the action whose end they wait for. Results are read from the snack bar or the
// overlay and then confirmed in the backend's record, the local store or the recording desktop.
class TestAccountFlow : public QObject {
    Q_OBJECT
private slots:
    // The key save sends only `api_key` (a name changed on the server meanwhile survives it)
    // and leaves no clear copy of the key in the preferences or the local store file.
    void apiKeySave() {
        test::BackendServer backend;
        Computer pc(against(backend));
        pc.ctx.useSession(createAmina(backend));
        MyAccountPage *page = pc.openAccount(amina());
        QVERIFY(page);
        QCOMPARE(page->apiKeyField()->text(), QStringLiteral("old-key"));
        QCOMPARE(page->apiKeyField()->echoMode(), QLineEdit::Password);
        // The page still holds the name "Amina" at this point, so a save that sent the whole
        // record would bring the old name back.
        test::await(pc.db().update(kUsers, 4242, j("{'name': 'Changed elsewhere'}")));

        const QString key = QStringLiteral("AIzaSy-new-key-0123456789");
        page->apiKeyField()->setText(key);
        QSignalSpy saved(page, &MyAccountPage::saveFinished);
        pc.click(page, QStringLiteral("Save API Key"));
        // Checked before the event loop runs again, since the reply then replaces this text.
        QCOMPARE(pc.app->snackBar().text(), QStringLiteral("Saving Api Key"));
        QVERIFY(saved.wait(10000));
        QCOMPARE(pc.app->snackBar().text(), QStringLiteral("API key saved!"));

        const Json server = pc.serverRecord(4242);
        QCOMPARE(jsonToText(server["api_key"]), key);
        QCOMPARE(jsonToText(server["name"]), QStringLiteral("Changed elsewhere"));
        // The copy of the user kept on this computer must follow as well, or the app would go on
        // with the old key until a refresh.
        QCOMPARE(jsonToText(test::await(pc.context().session().userData())["api_key"]), key);
        // Without the flush the key could be missing from the store file merely because nothing
        // had been written yet.
        test::await(pc.context().offdb().flush());
        QVERIFY(!test::readFile(pc.context().preferences().filePath()).contains(key.toUtf8()));
        QVERIFY(!test::readFile(pc.context().offdb()._getFilePath()).contains(key.toUtf8()));
    }

    // The model card, worked through accessibility: an OpenAI-compatible service chosen with
    // its address, model, key and an output language is what the next call uses; the key is
    // kept in the password storage only; the month's tokens show on the card.
    void modelCard() {
        test::BackendServer backend;
        test::ScriptedModelServer model;
        Computer pc(against(backend));
        pc.ctx.useSession(createAmina(backend));
        MyAccountPage *page = pc.openAccount(amina());
        QVERIFY(page);
        // The usage text arrives on its own after the page's userLoaded signal, so it is waited
        // for separately.
        QTRY_VERIFY_WITH_TIMEOUT(!page->monthUsageLabel()->text().isEmpty(), 5000);
        QCOMPARE(page->providerBox()->currentText(), QStringLiteral("Gemini"));
        // Gemini needs no address; choosing the compatible service below enables the field.
        QVERIFY(!page->serviceAddressField()->isEnabled());
        QCOMPARE(page->monthUsageLabel()->text(), QStringLiteral("This month on this computer: 0 tokens in, 0 out"));

        page->providerBox()->setCurrentIndex(page->providerBox()->findText(QStringLiteral("OpenAI-compatible")));
        QVERIFY(page->serviceAddressField()->isEnabled());
        // The trailing slash is deliberate: the request must still go to /v1/chat/completions,
        // with no doubled slash, as the check of the path shows.
        page->serviceAddressField()->setText(model.baseUrl() + QStringLiteral("/v1/"));
        page->serviceModelField()->setText(QStringLiteral("llama3.1"));
        page->serviceKeyField()->setText(QStringLiteral("sk-local-secret-42"));
        // An entry that is not in the list gives index -1 and clears the box, which the comparison
        // of the saved language further down would reveal.
        page->languageBox()->setCurrentIndex(page->languageBox()->findText(QStringLiteral("Somali")));
        QSignalSpy saved(page, &MyAccountPage::modelChoiceSaved);
        // Pressed through the accessibility interface instead of click(), so the test also proves
        // that assistive tools can reach and press the button.
        QVERIFY(test::doAccessibleAction(test::findAccessible(page, QStringLiteral("Save model settings")),
                                         QAccessibleActionInterface::pressAction()));
        QVERIFY(saved.wait(5000));
        QCOMPARE(pc.app->overlay().text(), QStringLiteral("Model settings saved!"));
        // Once saved, the key is not kept in the field. A page opened later only says in its
        // placeholder that one is stored.
        QVERIFY(page->serviceKeyField()->text().isEmpty());

        // Read from the app's model client, not from the page, so it shows that the choice has
        // taken effect.
        const ModelChoice choice = pc.context().model().choice();
        QCOMPARE(choice.provider, ModelProvider::OpenAiCompatible);
        QCOMPARE(choice.openAiModel, QStringLiteral("llama3.1"));
        QCOMPARE(choice.outputLanguage, QStringLiteral("Somali"));
        QVERIFY(!test::readFile(pc.context().preferences().filePath()).contains("sk-local-secret-42"));

        // The answer is queued first because the call below takes its reply from the scripted
        // server.
        model.enqueueText(QStringLiteral("Warbixin"));
        QCOMPARE(test::await(pc.context().model().call(QStringLiteral("p"))), QStringLiteral("Warbixin"));
        const test::ModelRequest r = model.lastRequest();
        QCOMPARE(r.path, QStringLiteral("/v1/chat/completions"));
        // The preferences file does not hold the key, yet the request carries it.
        QCOMPARE(r.bearer(), QStringLiteral("sk-local-secret-42"));

        // A new home page and a new tab are built here, so their values come from what was stored
        // and not from the old controls.
        MyAccountPage *again = pc.openAccountTab();
        QVERIFY(again);
        QTRY_VERIFY_WITH_TIMEOUT(!again->monthUsageLabel()->text().isEmpty(), 5000);
        QCOMPARE(again->providerBox()->currentText(), QStringLiteral("OpenAI-compatible"));
        QCOMPARE(again->languageBox()->currentText(), QStringLiteral("Somali"));
        QVERIFY(again->serviceKeyField()->placeholderText().contains(QStringLiteral("A key is saved")));
        QAccessibleInterface *usage = test::findAccessible(again, QStringLiteral("Tokens this month"));
        QVERIFY(usage);
        // The one call above moved the count from 0 in and 0 out to 12 in and 34 out. The
        // description is checked because that is where a screen reader finds the figures.
        QCOMPARE(usage->text(QAccessible::Description),
                 QStringLiteral("This month on this computer: 12 tokens in, 34 out"));
    }

    // Without touching the password the old one keeps working; the name is saved as typed and
    // without spaces as the username; a new password replaces the old one.
    void profileSave() {
        test::BackendServer backend;
        Computer pc(against(backend));
        pc.ctx.useSession(createAmina(backend));
        MyAccountPage *page = pc.openAccount(amina());
        QVERIFY(page);
        // Seven asterisks stand for a password the page does not show. Saving with this text
        // untouched must not make it the new password, which the login further down proves.
        QCOMPARE(page->passwordField()->text(), QStringLiteral("*******"));
        QVERIFY(page->nameField()->isReadOnly());
        // Outside editing the button is not visible, so nothing can be saved by accident.
        QVERIFY(!pc.button(page, QStringLiteral("Save")));
        // The model choices are announced by their names, their current values as values (the
        // name a screen reader reads on the accessibility bus).
        for (auto [box, name, value] :
             {std::tuple{static_cast<QWidget *>(page->providerBox()), "Model provider", "Gemini"},
              std::tuple{static_cast<QWidget *>(page->languageBox()), "Output language", "Language of the request"}}) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box);
            QVERIFY(a);
            QCOMPARE(a->text(QAccessible::Name), QString::fromLatin1(name));
            QCOMPARE(a->text(QAccessible::Value), QString::fromLatin1(value));
            QCOMPARE(a->role(), QAccessible::ComboBox);
            // Without this action a user of assistive tools could hear the current value but not
            // open the list.
            QVERIFY(a->actionInterface() &&
                    a->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        }

        pc.click(page, QStringLiteral("Edit"));
        QVERIFY(!page->nameField()->isReadOnly());
        page->nameField()->setText(QStringLiteral("Amina Hassan Ali"));
        pc.click(page, QStringLiteral("Cancel")); // ends editing, keeps what was typed
        QVERIFY(page->nameField()->isReadOnly());
        QCOMPARE(page->nameField()->text(), QStringLiteral("Amina Hassan Ali"));
        pc.click(page, QStringLiteral("Edit"));
        page->mobileField()->setText(QStringLiteral("616"));
        // Meanwhile an administrator changed the role: the save sends only what the user may
        // change, so it is not refused for the stale role, and the role stays.
        requireAccepted(test::await(backend.client(backend.adminSession())
                                        ->update(QStringLiteral("users"), 4242, test::j("{'role': 'agent'}"))));
        QSignalSpy saved(page, &MyAccountPage::saveFinished);
        pc.click(page, QStringLiteral("Save"));
        // Editing ends with the click itself, before the backend has answered.
        QVERIFY(!page->editing());
        QCOMPARE(pc.app->snackBar().text(), QStringLiteral("Saving data"));
        QVERIFY(saved.wait(10000));
        QCOMPARE(pc.app->snackBar().text(), QStringLiteral("Data saved!"));

        Json server = pc.serverRecord(4242);
        QCOMPARE(jsonToText(server["name"]), QStringLiteral("Amina Hassan Ali"));
        QCOMPARE(jsonToText(server["username"]), QStringLiteral("AminaHassanAli"));
        QCOMPARE(jsonToText(server["mobile"]), QStringLiteral("616"));
        // A record read back carries no password, so only the login below can show that the old
        // one still works.
        QVERIFY(!server.contains("password"));
        QCOMPARE(jsonToText(server["api_key"]), QStringLiteral("old-key"));
        QCOMPARE(jsonToText(server["role"]), QStringLiteral("agent"));
        QCOMPARE(jsonToText(test::await(pc.context().session().userData())["username"]),
                 QStringLiteral("AminaHassanAli"));
        QVERIFY(pc.canLogIn(QStringLiteral("amina@example.org"), QStringLiteral("old-pass")));

        // A new password.
        page = pc.openAccount(test::await(pc.context().session().userData()));
        QVERIFY(page);
        // It asks for the current password beside the new one; a wrong one changes nothing.
        pc.click(page, QStringLiteral("Edit"));
        page->passwordField()->setText(QStringLiteral("new pass 2"));
        QCOMPARE(page->currentPasswordField()->accessibleName(), QStringLiteral("Current password"));
        page->currentPasswordField()->setText(QStringLiteral("not it"));
        QSignalSpy refused(page, &MyAccountPage::saveFinished);
        pc.click(page, QStringLiteral("Save"));
        QVERIFY(refused.wait(10000));
        QCOMPARE(pc.app->snackBar().text(), QStringLiteral("Incorrect password"));
        // Asks the backend directly, where an empty session would mean a refusal. Unlike
        // canLogIn() this leaves the app and the open page as they are.
        QVERIFY(!backend.login(QStringLiteral("amina@example.org"), QStringLiteral("old-pass")).isEmpty());
        // The typed current password is dropped after a refusal, so the next attempt has to give
        // it again.
        QCOMPARE(page->currentPasswordField()->text(), QString());

        // The refused save has ended editing too, so the second attempt starts with "Edit" again
        // and fills in both passwords.
        pc.click(page, QStringLiteral("Edit"));
        page->passwordField()->setText(QStringLiteral("new pass 2"));
        page->currentPasswordField()->setText(QStringLiteral("old-pass"));
        QSignalSpy savedAgain(page, &MyAccountPage::saveFinished);
        pc.click(page, QStringLiteral("Save"));
        QVERIFY(savedAgain.wait(10000));
        QCOMPARE(pc.app->snackBar().text(), QStringLiteral("Data saved!"));
        QCOMPARE(page->passwordField()->text(), QStringLiteral("*******"));
        // Both halves are needed: the old password must be refused, and the new one, with its
        // spaces, must be accepted exactly as typed.
        QVERIFY(!pc.canLogIn(QStringLiteral("amina@example.org"), QStringLiteral("old-pass")));
        QVERIFY(pc.canLogIn(QStringLiteral("amina@example.org"), QStringLiteral("new pass 2")));
    }

    // After a restart without a keychain the local record's key is lost: empty in the store
    // file and held nowhere. A profile save sends the record without it, so the key on the
    // backend stays; the field shows no key.
    void profileSaveKeepsAKeyLostLocally() {
        test::BackendServer backend;
        Computer pc(against(backend));
        // Kept in a variable because the restart below loses the computer's own copy.
        const QString session = createAmina(backend);
        // The record with "old-key" has to be on this computer before the restart, so that there
        // is a key to lose.
        pc.ctx.login(amina());
        pc.restartWithoutSecrets();
        pc.ctx.useSession(session); // (the session went with the keychain too: given again)
        // openAccount() would log in with amina() again and so bring the lost key back; this opens
        // the tab on the record as the restart left it.
        MyAccountPage *page = pc.openAccountTab();
        QVERIFY(page);
        // Empty here means that the key is not known on this computer, not that the user has none.
        QCOMPARE(page->apiKeyField()->text(), QString());

        pc.click(page, QStringLiteral("Edit"));
        page->mobileField()->setText(QStringLiteral("617"));
        QSignalSpy saved(page, &MyAccountPage::saveFinished);
        pc.click(page, QStringLiteral("Save"));
        QVERIFY(saved.wait(10000));
        QCOMPARE(pc.app->snackBar().text(), QStringLiteral("Data saved!"));
        const Json server = pc.serverRecord(4242);
        QCOMPARE(jsonToText(server["mobile"]), QStringLiteral("617"));
        // The key field was empty during the save, yet the backend's key is untouched.
        QCOMPARE(jsonToText(server["api_key"]), QStringLiteral("old-key"));
        const Json local = test::await(pc.context().offdb().get(kUsers, QStringLiteral("4242")));
        QCOMPARE(jsonToText(local["mobile"]), QStringLiteral("617"));

        // A key saved on its own still replaces the backend's, the empty one included.
        QSignalSpy keySaved(page, &MyAccountPage::saveFinished);
        // The same empty field now counts as the user's wish: "Save API Key" sends it and clears
        // the backend's key, whereas the profile save above left that key alone.
        page->apiKeyField()->setText(QString());
        pc.click(page, QStringLiteral("Save API Key"));
        QVERIFY(keySaved.wait(10000));
        QCOMPARE(pc.app->snackBar().text(), QStringLiteral("API key saved!"));
        QCOMPARE(jsonToText(pc.serverRecord(4242)["api_key"]), QString());
    }

    // A record without a mobile number or key shows empty fields, so that a save cannot
    // store the text "null".
    void absentMembersShowEmpty() {
        // No session is given: the page fills its fields from the record on this computer.
        test::BackendServer backend;
        Computer pc(against(backend));
        MyAccountPage *page = pc.openAccount(j("{'id': '77', 'name': 'No Number', 'role': 'user'}"));
        QVERIFY(page);
        QCOMPARE(page->nameField()->text(), QStringLiteral("No Number"));
        QCOMPARE(page->mobileField()->text(), QString());
        QCOMPARE(page->apiKeyField()->text(), QString());
    }

    // A logged-in user whose record is not in the local store: the page keeps its starting texts,
    // and saving the key must still end with saveFinished and an error message, so that nobody
    // waits for ever.
    void saveWithoutUserFails() {
        test::BackendServer backend;
        Computer pc(against(backend));
        pc.ctx.context->session().setLoggedIn(j("{'id': 'missing'}")); // the store lacks it
        // Declared after `pc`, so the page is destroyed before the app it refers to.
        MyAccountPage page(*pc.app);
        // A load that finds no record has no signal to wait for here, so the page simply gets a
        // moment to finish it.
        QTest::qWait(50);
        QCOMPARE(page.nameField()->text(), QStringLiteral("username"));
        QCOMPARE(page.mobileField()->text(), QStringLiteral("+252-90-"));
        QSignalSpy saved(&page, &MyAccountPage::saveFinished);
        page.saveApiKey();
        // Looks at the count at once and then keeps trying, so it holds whether the signal comes
        // during saveApiKey() or later. A plain wait() would miss one already sent.
        QTRY_COMPARE(saved.count(), 1);
        QVERIFY(pc.app->snackBar().text().startsWith(QStringLiteral("Invalid number")));
    }

    // A role changed on the server shows in the new home page the refresh opens; the
    // password field still shows the mask.
    void refreshFollowsTheRole() {
        test::BackendServer backend;
        Computer pc(against(backend));
        pc.ctx.useSession(createAmina(backend));
        MyAccountPage *page = pc.openAccount(amina());
        QVERIFY(page);
        // Taken before the refresh: one page more afterwards shows that the new home page was put
        // on top. The old one stays beneath it, which is why `page` can still be used at the end.
        const int pagesBefore = pc.app->pageCount();
        // An administrator makes her one.
        requireAccepted(test::await(backend.client(backend.adminSession())
                                        ->update(kUsers, 4242, j("{'role': 'admin', 'name': 'Amina Admin'}"))));

        QSignalSpy done(page, &MyAccountPage::refreshFinished);
        pc.click(page, QStringLiteral("Refresh"));
        // The flag is set within the click and cleared by the time refreshFinished has been
        // received.
        QVERIFY(page->refreshing());
        QVERIFY(done.wait(10000));
        QVERIFY(!page->refreshing());
        QCOMPARE(pc.app->pageCount(), pagesBefore + 1);
        auto *home = qobject_cast<HomePage *>(pc.app->currentPage());
        QVERIFY(home);
        // The new home page builds its tabs after it has loaded the user, so the list is polled.
        // "Admin" appears although this computer logged in with the role "user".
        QTRY_COMPARE(home->tabLabels(), (QStringList{"Document", "Research", "Admin", "Account"}));
        const Json current = test::await(pc.context().session().userData());
        QCOMPARE(jsonToText(current["role"]), QStringLiteral("admin"));
        QCOMPARE(jsonToText(current["api_key"]), QStringLiteral("old-key"));
        QCOMPARE(page->passwordField()->text(), QStringLiteral("*******"));
    }

    // A refresh the backend refuses ends with a message on the overlay and opens no new home page.
    void refreshFailureWritesNothing() {
        test::BackendServer backend;
        Computer pc(against(backend));
        MyAccountPage *page = pc.openAccount(amina()); // never posted to the server
        QVERIFY(page);
        const int pagesBefore = pc.app->pageCount();
        QSignalSpy done(page, &MyAccountPage::refreshFinished);
        page->getUserData1();
        // No session: the backend's 401 asks for the password; declined, the refresh fails.
        QDialog *renew = nullptr;
        // The assignment is repeated at each try, so `renew` points to the visible dialog once the
        // check passes.
        QTRY_VERIFY((renew = pc.app->sessionRenewal().dialog()) && renew->isVisible());
        for (auto *b : renew->findChildren<QPushButton *>())
            if (b->accessibleName() == QLatin1String("Cancel")) b->click();
        QVERIFY(done.wait(10000));
        QVERIFY(pc.app->overlay().text().startsWith(QStringLiteral("Failed to load user data: ")));
        QCOMPARE(pc.app->pageCount(), pagesBefore);
    }

    // Goes through the entries of one account tab and leaves "Logout" for last, because it takes
    // the home page and the tab away.
    void logoutAndEntries() {
        test::BackendServer backend;
        Computer pc(against(backend));
        const QString session = createAmina(backend);
        pc.ctx.useSession(session);
        MyAccountPage *page = pc.openAccount(amina());
        QVERIFY(page);

        pc.click(page, QStringLiteral("docs"));
        // value(0) gives an empty address when nothing was opened, so a missing call fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(pc.desktop->urls.value(0), QUrl(QStringLiteral("https://keys.example/new")));

        QMessageBox *about = page->showAbout();
        QVERIFY(about->windowTitle().contains(QStringLiteral("AI Document Generator")));
        pc.click(about, QStringLiteral("Privacy Policy"));
        // Index 1 because the "docs" button above has already added the first address.
        QCOMPARE(pc.desktop->urls.value(1), QUrl(QStringLiteral("https://tolvane.example/privacy")));
        if (about) about->close();

        // Each pair holds the button's name and the accessible name of the page it opens; they
        // differ for "Help & Support", which opens the chat.
        const QList<QPair<QString, QString>> entries = {
            {QStringLiteral("Payment History"), QStringLiteral("Payment History")},
            {QStringLiteral("Help & Support"), QStringLiteral("AI Chat")}};
        for (const auto &[entry, opened] : entries) {
            pc.click(page, entry);
            QCOMPARE(pc.app->currentPage()->accessibleName(), opened);
            // Goes back to the home page so that the next entry is again clicked on a tab that is
            // showing.
            pc.app->pop();
        }
        pc.click(page, QStringLiteral("Update"));
        QVERIFY(qobject_cast<AppExpiredPage *>(pc.app->currentPage()));
        pc.click(pc.app->currentPage(), QStringLiteral("Back"));
        // The way back may finish only after some turns of the event loop, so the current page is
        // polled.
        QTRY_VERIFY(qobject_cast<HomePage *>(pc.app->currentPage()));

        pc.click(page, QStringLiteral("Logout"));
        QVERIFY(qobject_cast<LoginPage *>(pc.app->currentPage()));
        QCOMPARE(pc.app->snackBar().text(), QStringLiteral("Logged out"));
        QVERIFY(!pc.context().session().check());
        // With nobody logged in, asking for the user's data throws; it does not return an empty
        // record.
        QVERIFY_THROWS_EXCEPTION(std::exception, test::await(pc.context().session().userData()));
        // Logging out does not wipe the local store: the one user record stays there.
        QCOMPARE(test::await(pc.context().offdb().get(kUsers, QString())).size(), 1u);
        // The backend has ended the session, and this computer no longer holds it.
        const std::unique_ptr<Db> former = backend.client(session);
        QTRY_VERIFY(test::await(former->account(QStringLiteral("logout"), Json::object())).status == 401);
        // Read from the token's own storage, so a session left behind there would be noticed even
        // though the app already counts as logged out.
        QCOMPARE(test::await(pc.context().sessionToken().read()), QString());
    }

    // Only active agents are listed, in the server's order; the cards read "?" and "Unknown"
    // without a name; "Chat" opens the messaging link with the number encoded.
    void agentsList() {
        test::BackendServer backend;
        Computer pc(against(backend));
        pc.ctx.useSession(createAmina(backend));
        for (const char *record :
             {"{'id': '1', 'name': 'zahra', 'mobile': '252611', 'role': 'agent', 'status': 'active'}",
              "{'id': '2', 'name': 'Idle', 'mobile': '252612', 'role': 'agent', 'status': 'blocked'}",
              "{'id': '3', 'name': 'User', 'mobile': '252613', 'role': 'user', 'status': 'active'}",
              "{'id': '4', 'role': 'agent', 'status': 'active'}",
              "{'id': '5', 'name': 'Odd', 'mobile': '+1/../x?y', 'role': 'agent', 'status': 'active'}"})
            addUser(backend, j(record));
        // Gives "Back" a page to return to, so that the last check can expect exactly one page
        // left.
        pc.app->push(new QWidget); // the page beneath
        AgentsPage *page = new AgentsPage(*pc.app);
        QSignalSpy done(page, &AgentsPage::fetchFinished);
        pc.app->push(page);
        QVERIFY(done.wait(10000));
        // Of the five records, '2' is blocked and '3' is not an agent, which leaves '1', '4' and
        // '5'. Amina herself has the role "user" and is not listed either.
        QCOMPARE(int(page->agents().size()), 3);
        QStringList names, badges;
        for (auto *card : page->findChildren<QWidget *>(QStringLiteral("agentCard"))) {
            // Only cards on show count, since hidden ones would add names and badges nobody sees.
            if (!card->isVisible()) continue;
            names << card->findChild<QLabel *>(QStringLiteral("name"))->text();
            badges << card->findChild<QLabel *>(QStringLiteral("badge"))->text();
        }
        QCOMPARE(names, (QStringList{"zahra", "Unknown", "Odd"}));
        // The badge is the name's first letter in upper case, so "zahra" gives "Z"; the agent
        // without a name gets "?" and not the "U" of "Unknown".
        QCOMPARE(badges, (QStringList{"Z", "?", "O"}));

        page->_openWhatsApp(page->agents()[0]);
        page->_openWhatsApp(page->agents()[1]); // no mobile: nothing
        page->_openWhatsApp(page->agents()[2]);
        // Three calls but two addresses, because the second agent has no number.
        QCOMPARE(pc.desktop->urls.size(), 2);
        QCOMPARE(pc.desktop->urls[0].toString(QUrl::FullyEncoded), QStringLiteral("https://wa.me/252611"));
        QCOMPARE(pc.desktop->urls[1].host(), QStringLiteral("wa.me"));
        // In '+1/../x?y' the plus becomes %2B and the slash %2F, so the number stays one piece of
        // the path. Left as they are, the dots and slashes could lead to another path and the
        // question mark could start a query.
        QVERIFY(pc.desktop->urls[1].toString(QUrl::FullyEncoded).startsWith(QStringLiteral("https://wa.me/%2B1%2F..")));

        // From here the desktop reports that it could not open the address, which the page must
        // tell the user.
        pc.desktop->answer = false;
        page->_openWhatsApp(page->agents()[0]);
        QVERIFY(pc.app->overlay().text().startsWith(QStringLiteral("Error: ")));

        pc.click(page, QStringLiteral("Back"));
        QTRY_COMPARE(pc.app->pageCount(), 1);
    }

    // A reload that fails keeps the earlier list and says so on the console only.
    void failedReloadKeepsTheList() {
        // Held by a pointer so that the server can be ended in the middle of the test while the
        // app keeps running.
        auto backend = std::make_unique<test::BackendServer>();
        Computer pc(against(*backend));
        pc.ctx.useSession(createAmina(*backend));
        addUser(*backend, j("{'id': '1', 'name': 'A', 'mobile': '1', 'role': 'agent', 'status': 'active'}"));
        AgentsPage *page = new AgentsPage(*pc.app);
        QSignalSpy done(page, &AgentsPage::fetchFinished);
        pc.app->push(page);
        QVERIFY(done.wait(10000));
        QCOMPARE(int(page->agents().size()), 1);

        backend.reset(); // the server goes away
        // Capturing starts after the first, successful load, so the first line caught belongs to
        // the failed reload.
        test::ConsoleCapture console;
        pc.click(page, QStringLiteral("Refresh"));
        QVERIFY(page->loading());
        // The same spy serves both loads: wait() looks for a further signal and is not satisfied
        // by the one from the first load.
        QVERIFY(done.wait(10000));
        QVERIFY(!page->loading());
        QCOMPARE(int(page->agents().size()), 1);
        QVERIFY(console.lines().value(0).startsWith(QStringLiteral("Error fetching users: ")));
        // The cards must outlive the failure too, not just the data behind them.
        QCOMPARE(page->findChildren<QWidget *>(QStringLiteral("agentCard")).size() >= 1, true);
    }

    // The one agent has the status "off", which is not "active", so the list is empty and the page
    // must say so.
    void noAgents() {
        test::BackendServer backend;
        Computer pc(against(backend));
        pc.ctx.useSession(createAmina(backend));
        addUser(backend, j("{'id': '1', 'name': 'A', 'mobile': '1', 'role': 'agent', 'status': 'off'}"));
        AgentsPage *page = new AgentsPage(*pc.app);
        QSignalSpy done(page, &AgentsPage::fetchFinished);
        pc.app->push(page);
        QVERIFY(done.wait(10000));
        // Visibility is checked with the text, since a label that exists but is hidden would tell
        // the user nothing.
        bool shown = false;
        for (auto *label : page->findChildren<QLabel *>())
            shown = shown || (label->text() == QLatin1String("No agents available") && label->isVisible());
        QVERIFY(shown);
    }

    // The update page: a verified installer is opened; a cut download or a digest that does
    // not match brings the button back with "Download failed: " and opens nothing.
    void updateDownload_data() {
        // Each row gives the reply for the installer, the reply for its digest and whether the
        // file should be opened in the end. An empty digest reply means that the server is given
        // none for that path.
        QTest::addColumn<QByteArray>("installerReply");
        QTest::addColumn<QByteArray>("digestReply");
        QTest::addColumn<bool>("opened");
        const QByteArray body(4000, 'x');
        const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
        // The digest is followed by two spaces and a file name, as the usual checksum tools write
        // it, so the page has to pick the digest out of the line.
        QTest::newRow("verified") << RawHttpServer::ok(body) << RawHttpServer::ok(digest + "  setup\n") << true;
        // Has the 64 characters of a SHA-256 digest in hex, so it is refused for not matching the
        // body and not for its form.
        QTest::newRow("digest mismatch") << RawHttpServer::ok(body) << RawHttpServer::ok(QByteArray(64, '0')) << false;
        QTest::newRow("digest missing") << RawHttpServer::ok(body) << QByteArray() << false;
        // Announces 2000 bytes and sends 993, so the transfer ends before it is complete.
        QTest::newRow("cut half-way") << RawHttpServer::ok(body.left(993), 2000) << RawHttpServer::ok(digest) << false;
    }
    void updateDownload() {
        QFETCH(QByteArray, installerReply);
        QFETCH(QByteArray, digestReply);
        QFETCH(bool, opened);
        RawHttpServer peer;
        // The process id keeps runs at the same time from sharing one file in the temporary
        // directory.
        const QString fileName = QStringLiteral("tolvane-test-%1.bin").arg(QCoreApplication::applicationPid());
        peer.setReply("/dl/" + fileName.toUtf8(), installerReply);
        // The digest is expected beside the installer, under the same address with ".sha256"
        // added.
        if (!digestReply.isEmpty()) peer.setReply("/dl/" + fileName.toUtf8() + ".sha256", digestReply);
        // No backend is needed: the page works from the installer's address alone. The local file
        // takes the last part of that address as its name, as the check of installerPath() shows.
        Computer pc([&](Settings &s) { s.installerUrl = peer.baseUrl() + QStringLiteral("/dl/") + fileName; });
        auto *page = new AppExpiredPage(*pc.app);
        pc.app->push(page);
        QCOMPARE(page->installerPath(), QDir::tempPath() + QLatin1Char('/') + fileName);
        QCOMPARE(page->percentText(), QStringLiteral("0%"));
        QSignalSpy finished(page, &AppExpiredPage::downloadFinished);
        pc.click(page, QStringLiteral("Download Latest"));
        QVERIFY(page->downloading());
        QVERIFY(!pc.button(page, QStringLiteral("Download Latest"))); // no second download
        QVERIFY(finished.wait(10000));
        // The signal's first argument tells whether the download succeeded.
        QCOMPARE(finished.first().first().toBool(), opened);
        QVERIFY(!page->downloading());
        QVERIFY(pc.button(page, QStringLiteral("Download Latest")));
        if (opened) {
            QCOMPARE(pc.desktop->files, QStringList{page->installerPath()});
            // Tidies up, and also proves that the installer was there, since removing a missing
            // file returns false.
            QVERIFY(QFile::remove(page->installerPath()));
        } else {
            QVERIFY(pc.desktop->files.isEmpty());
            QVERIFY(pc.app->snackBar().text().startsWith(QStringLiteral("Download failed: ")));
            // A cut or unverified file must not stay behind, where someone could start it by hand.
            QVERIFY(!QFile::exists(page->installerPath()));
        }
    }
};

// The test class is declared in this source file and not in a header, so its generated meta-object
// code has to be included below it.
QTEST_MAIN(TestAccountFlow)
#include "test_account_flow.moc"
