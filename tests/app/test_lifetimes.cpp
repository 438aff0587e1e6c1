// Pages closed (popped, replaced, or their tab switched away) while one of their requests is
// on its way, against the real backend server and the scripted model server, each behind a
// holding proxy that keeps the request until the test lets it go. After the request ends
// (answered or failed) the closed page shows nothing: no toast, no snack bar, no spinner left
// on the overlay. Run under ASan/UBSan this also proves that nothing touches the dead page.

#include "app/admin/admin_panel_page.h"
#include "app/admin/dashboard_page.h"
#include "app/admin/expenses_page.h"
#include "app/admin/income_page.h"
#include "app/admin/payment_history.h"
#include "app/admin/users_page.h"
#include "app/docgen/business_doc_gen.h"
#include "app/docgen/chat_view_page.h"
#include "app/docgen/chats.h"
#include "app/frame/my_app.h"
#include "app/frame/snack_bar.h"
#include "app/pages/agents_page.h"
#include "app/pages/app_expired_page.h"
#include "app/pages/gemini_chat_page.h"
#include "app/pages/home_page.h"
#include "app/pages/login_page.h"
#include "app/pages/my_account_page.h"
#include "app/pages/signup_page.h"
#include "app/research/prompt_page.h"
#include "app/research/questionnaire_view_page.h"
#include "app/research/questionnaires_page.h"
#include "app/research/research_tool.h"
#include "app/widgets/form_dialog.h"
#include "app/widgets/loading_overlay.h"
#include "backend_server.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/session/credentials.h"
#include "core/session/session.h"
#include "core/session/session_token.h"
#include "core/store/offdb.h"
#include "holding_proxy.h"
#include "raw_http_server.h"
#include "recording_desktop.h"
#include "running_app.h"
#include "scripted_model_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tolvane;
using tolvane::test::j;

namespace {

QPushButton *button(QWidget *in, const QString &name) {
    return test::named<QPushButton>(in, name);
}
QLineEdit *field(QWidget *in, const QString &name) {
    return test::named<QLineEdit>(in, name, false);
}

Json admin() {
    return j("{'id': '900', 'name': 'Admin', 'username': 'boss', 'email': 'admin@example.org', 'role': 'admin'}");
}
Json amina() {
    Json u = j("{'id': '4242', 'name': 'Amina', 'username': 'amina', 'email': 'amina@example.org', 'mobile': '615',"
               " 'role': 'user', 'status': 'active', 'api_key': 'old-key'}");
    u["password"] = toStd(hashPassword(QStringLiteral("old-pass")));
    return u;
}
Json fuel() {
    return j("{'id': '00007', 'name': 'Fuel', 'details': 'car', 'amount': '30', 'status': 'PENDING'}");
}
Json questionnaire(const std::string &id) {
    Json q = j("{'name':'Water','respondents':'20','locked':'false','gpsEnabled':'false','password':'',"
               "'questions':[{'summary':{},'location':{},'id':'q1','type':'option','chartType':'Pie',"
               "'question':'Tap water?','options':['Yes','No'],'responses':[]}]}");
    q["id"] = id;
    return q;
}

// The backend and the model service, each behind a holding proxy, and one computer running
// the app against the proxies with short pauses.
struct Rig {
    test::BackendServer backend;
    test::HoldingProxy db{backend.baseUrl()};
    test::ScriptedModelServer model;
    test::HoldingProxy gemini{model.baseUrl()};
    test::TestContext ctx;
    test::RecordingDesktop *desktop = nullptr;
    std::unique_ptr<MyApp> app;

    explicit Rig(const std::function<void(Settings &)> &more = {})
        : ctx(nullptr, [this, more](Settings &s) {
              s = backend.settings(s);
              s.databaseUrl = db.baseUrl() + QStringLiteral("/database.php");
              s.authUrl = db.baseUrl() + QStringLiteral("/auth");
              s.modelBaseUrl = gemini.baseUrl();
              s.docPauseMs = 20;
              s.summaryPauseMs = 20;
              s.imagePauseMs = 5;
              if (more) more(s);
          }) {
        app = test::startApp(*ctx.context, &desktop, {1000, 800});
    }
    ~Rig() {
        app.reset();
        for (int i = 0; i < 3; ++i) {
            test::await(ctx.context->offdb().flush());
            QTest::qWait(10);
        }
    }
    LoadingOverlay &overlay() { return app->overlay(); }
    Json serverRecord(const QString &table, qint64 id) {
        GetArgs args;
        args.id = id;
        return test::await(ctx.context->db().get(table, args));
    }
    // Logs `user` in on this computer and gives it the user's backend session (its account is
    // made when the backend lacks it; an administrator's gets the role).
    HomePage *home(const Json &user) {
        ctx.login(user);
        const QString email = jsonToText(user["email"]);
        QString session = backend.login(email, QStringLiteral("old-pass"));
        if (session.isEmpty()) session = backend.signUp(email, QStringLiteral("old-pass"), jsonToText(user["id"]));
        if (user["role"] == "admin" && !backend.makeAdmin(email)) return nullptr;
        ctx.useSession(session);
        app->replaceNamed(QString());
        auto *page = qobject_cast<HomePage *>(app->currentPage());
        if (!page) return nullptr;
        QSignalSpy loaded(page, &HomePage::userLoaded);
        if (!loaded.wait(5000)) return nullptr;
        return page;
    }
    QWidget *openHomeTab(HomePage *page, const QString &label) {
        page->selectTab(int(page->tabLabels().indexOf(label)));
        return page->currentTabPage();
    }
};

// What a closed page may still show is nothing at all: from the moment it is closed, the
// overlay presents nothing, the spinner it had put up is gone once its request has ended, and
// the snack bar says no more than it did when the page closed.
class AfterClose {
public:
    explicit AfterClose(Rig &rig) : m_rig(rig), m_toasts(&rig.overlay(), &LoadingOverlay::presented) {
        m_snack = rig.app->snackBar().text();
    }
    void check() {
        QTest::qWait(150); // what follows the request's end (a store write, a retry pause)
        QStringList shown;
        for (const QList<QVariant> &toast : m_toasts)
            shown << toast.at(1).toString();
        QVERIFY2(shown.isEmpty(), qPrintable(QStringLiteral("late: ") + shown.join(QStringLiteral(" | "))));
        QVERIFY2(m_rig.overlay().kind() == LoadingOverlay::Kind::None,
                 qPrintable(QStringLiteral("left on the overlay: ") + m_rig.overlay().text()));
        const QString snack = m_rig.app->snackBar().text();
        QVERIFY2(snack.isEmpty() || snack == m_snack, qPrintable(QStringLiteral("late snack bar: ") + snack));
    }

private:
    Rig &m_rig;
    QSignalSpy m_toasts;
    QString m_snack;
};

// Ends the held requests of `proxy` the way a row says: answered, or failed by the server.
void end(test::HoldingProxy &proxy, bool fails) {
    if (fails)
        proxy.failHeld(500);
    else
        proxy.release();
}

void gone(QPointer<QWidget> page) {
    QTRY_VERIFY(!page);
}

// The heart of every case: once `proxy` holds the page's request, `close` closes the page
// (it may check what the page shows first); the request then ends as `fails` says, and the
// closed page shows nothing after. `more` counts the requests the proxy answers after the
// held one (work that goes on without the page).
void closeWhileHeld(Rig &rig, test::HoldingProxy &proxy, QPointer<QWidget> page, const std::function<void()> &close,
                    bool fails, int more = 0) {
    QVERIFY(proxy.waitForHeld());
    close();
    if (QTest::currentTestFailed()) return;
    gone(page);
    AfterClose after(rig);
    const int answered = proxy.answeredCount();
    end(proxy, fails);
    QVERIFY(proxy.waitForAnswered(answered + 1 + more));
    after.check();
}

// closeWhileHeld for model work whose page is popped: the closed page's run asks the model
// nothing more.
void popWithoutAskingAgain(Rig &rig, QPointer<QWidget> page, bool fails) {
    int requests = 0;
    closeWhileHeld(
        rig, rig.gemini, page,
        [&] {
            requests = rig.gemini.requestCount();
            rig.app->pop();
        },
        fails);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(rig.gemini.requestCount(), requests);
}

} // namespace

class TestLifetimes : public QObject {
    Q_OBJECT
private slots:
    // An admin's save or delete on the users and expenses tabs, the tab switched while the
    // request is on its way. The write itself was sent and stands when it succeeds.
    void adminWrites_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("fails");
        for (const char *tab : {"users", "expenses"})
            for (const char *action : {"save", "delete"})
                for (bool fails : {false, true})
                    QTest::addRow("%s %s %s", tab, action, fails ? "fails" : "succeeds") << tab << action << fails;
    }
    void adminWrites() {
        QFETCH(QString, tab);
        QFETCH(QString, action);
        QFETCH(bool, fails);
        Rig rig;
        rig.backend.seed("users", Json::array({amina()}));
        rig.backend.seed("expenses", Json::array({fuel()}));
        HomePage *home = rig.home(admin());
        QVERIFY(home);
        auto *panel = qobject_cast<AdminPanelPage *>(rig.openHomeTab(home, QStringLiteral("Admin")));
        QVERIFY(panel);
        const bool users = tab == QLatin1String("users");
        panel->selectTab(users ? 1 : 3);
        QPointer<QWidget> page = panel->currentTabPage();
        QVERIFY(page);
        QTest::qWait(100); // the first fetch and the current user
        const qint64 id = users ? 4242 : 7;
        rig.db.hold((tab + u'/' + (action == QLatin1String("save") ? QStringLiteral("put") : QStringLiteral("delete")) +
                     u'/' + QString::number(id))
                        .toUtf8());
        if (users) {
            auto *usersPage = qobject_cast<UsersPage *>(page.data());
            QTRY_VERIFY(usersPage->mayEdit());
            if (action == QLatin1String("save")) {
                FormDialog *dialog = usersPage->showUserDialog(amina());
                field(dialog, QStringLiteral("Name"))->setText(QStringLiteral("Changed"));
                button(dialog, QStringLiteral("Save"))->click();
            } else {
                usersPage->deleteUser(QStringLiteral("4242"), amina());
                auto *confirm = usersPage->findChild<QDialog *>(QStringLiteral("confirmDialog"));
                QVERIFY(confirm);
                button(confirm, QStringLiteral("Delete"))->click();
            }
        } else {
            auto *expensesPage = qobject_cast<ExpensesPage *>(page.data());
            QTRY_VERIFY(expensesPage->mayEdit());
            if (action == QLatin1String("save")) {
                FormDialog *dialog = expensesPage->showExpenseDialog(fuel());
                field(dialog, QStringLiteral("Name"))->setText(QStringLiteral("Changed"));
                button(dialog, QStringLiteral("Save"))->click();
            } else {
                expensesPage->deleteExpense(QStringLiteral("00007"));
            }
        }
        closeWhileHeld(
            rig, rig.db, page, [&] { panel->selectTab(0); }, fails);
        if (QTest::currentTestFailed()) return;
        const Json record = rig.serverRecord(tab, id);
        if (action == QLatin1String("delete"))
            QCOMPARE(record.contains("id"), fails);
        else
            QCOMPARE(jsonToText(record["name"]) == QLatin1String("Changed") ||
                         jsonToText(record["name"]) == QLatin1String("changed"),
                     !fails);
    }

    // Each admin tab closed (the home screen's tab switched) while its first fetch is held.
    void adminFetches_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("fails");
        const struct {
            const char *name;
            int tab;
            const char *request;
        } pages[] = {{"dashboard", 0, "path=users/get"},
                     {"users", 1, "path=users/get"},
                     {"income", 2, "path=transactions/get"},
                     {"expenses", 3, "path=expenses/get"}};
        for (const auto &p : pages)
            for (bool fails : {false, true})
                QTest::addRow("%s %s", p.name, fails ? "fails" : "succeeds") << p.tab << QByteArray(p.request) << fails;
    }
    void adminFetches() {
        QFETCH(int, tab);
        QFETCH(QByteArray, request);
        QFETCH(bool, fails);
        Rig rig;
        HomePage *home = rig.home(admin());
        QVERIFY(home);
        if (tab == 0) rig.db.hold(request);
        auto *panel = qobject_cast<AdminPanelPage *>(rig.openHomeTab(home, QStringLiteral("Admin")));
        QVERIFY(panel);
        if (tab != 0) {
            QTest::qWait(100);
            rig.db.hold(request);
            panel->selectTab(tab);
        }
        QPointer<QWidget> page = panel->currentTabPage();
        closeWhileHeld(
            rig, rig.db, page, [&] { rig.openHomeTab(home, home->tabLabels().value(0)); }, fails);
    }

    // The login page replaced by the sign-up page while the log-in is on its way: the closed
    // page neither logs in (nor keeps a session) nor leaves its "please wait" spinner.
    void loginReplaced_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("log-in answered") << false;
        QTest::newRow("log-in failed") << true;
    }
    void loginReplaced() {
        QFETCH(bool, fails);
        Rig rig;
        rig.backend.seed("users", Json::array({amina()}));
        rig.app->replaceNamed(QStringLiteral("login-page"));
        QPointer<QWidget> login = rig.app->currentPage();
        QVERIFY(qobject_cast<LoginPage *>(login.data()));
        field(login, QStringLiteral("Email"))->setText(QStringLiteral("amina@example.org"));
        field(login, QStringLiteral("Password"))->setText(QStringLiteral("old-pass"));
        rig.db.hold("/auth/login");
        button(login, QStringLiteral("Login"))->click();
        closeWhileHeld(
            rig, rig.db, login,
            [&] {
                QCOMPARE(rig.overlay().text(), QStringLiteral("please wait"));
                rig.app->replaceNamed(QStringLiteral("signup-page"));
            },
            fails);
        if (QTest::currentTestFailed()) return;
        QVERIFY(qobject_cast<SignupPage *>(rig.app->currentPage()));
        QVERIFY(!rig.ctx.context->session().check());
        QCOMPARE(test::await(rig.ctx.context->sessionToken().read()), QString());
    }

    // The sign-up page replaced by the login page while the sign-up is on its way: no
    // spinner left, and no one logged in on this computer (an account already made stays on
    // the backend; its owner can log in).
    void signupReplaced_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("fails");
        QTest::newRow("sign-up answered") << QByteArray("/auth/signup") << false;
        QTest::newRow("sign-up failed") << QByteArray("/auth/signup") << true;
    }
    void signupReplaced() {
        QFETCH(QByteArray, request);
        QFETCH(bool, fails);
        Rig rig;
        rig.app->replaceNamed(QStringLiteral("signup-page"));
        QPointer<QWidget> signup = rig.app->currentPage();
        QVERIFY(qobject_cast<SignupPage *>(signup.data()));
        field(signup, QStringLiteral("Name"))->setText(QStringLiteral("Hodan"));
        field(signup, QStringLiteral("Email"))->setText(QStringLiteral("hodan@example.org"));
        field(signup, QStringLiteral("Mobile (+252)"))->setText(QStringLiteral("+252615"));
        field(signup, QStringLiteral("Password"))->setText(QStringLiteral("secret-1"));
        rig.db.hold(request);
        button(signup, QStringLiteral("Sign Up"))->click();
        closeWhileHeld(
            rig, rig.db, signup,
            [&] {
                QCOMPARE(rig.overlay().text(), QStringLiteral("Registering..."));
                rig.app->replaceNamed(QStringLiteral("login-page"));
            },
            fails);
        if (QTest::currentTestFailed()) return;
        QVERIFY(!rig.ctx.context->session().check());
        QCOMPARE(test::await(rig.ctx.context->sessionToken().read()), QString());
    }

    // Pages that fetch or ask the model when they open or on a click, popped while that
    // request is on its way.
    void pushedPages_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("fails");
        for (const char *page : {"payment history", "agents", "chat"})
            for (bool fails : {false, true})
                QTest::addRow("%s %s", page, fails ? "fails" : "succeeds") << page << fails;
    }
    void pushedPages() {
        QFETCH(QString, page);
        QFETCH(bool, fails);
        Rig rig;
        QVERIFY(rig.home(amina()));
        rig.model.setFallback(test::ModelAnswer::text(QStringLiteral("Hello")));
        const bool chat = page == QLatin1String("chat");
        test::HoldingProxy &proxy = chat ? rig.gemini : rig.db;
        QWidget *opened = nullptr;
        if (page == QLatin1String("payment history")) {
            proxy.hold("path=transactions/get");
            opened = new PaymentHistory(*rig.app);
        } else if (page == QLatin1String("agents")) {
            proxy.hold("path=users/get");
            opened = new AgentsPage(*rig.app);
        } else {
            proxy.hold("gemini-2.0-flash:"); // the chat's stream (streamGenerateContent)
            opened = new GeminiChatPage(*rig.app);
        }
        QPointer<QWidget> closing(opened);
        rig.app->push(opened);
        if (chat) {
            field(opened, QStringLiteral("Ask AI..."))->setText(QStringLiteral("Hi"));
            qobject_cast<GeminiChatPage *>(opened)->sendButton()->click();
        }
        closeWhileHeld(
            rig, proxy, closing, [&] { rig.app->pop(); }, fails);
    }

    // The login page replaced while the reset code's mail is on its way.
    void loginResetCode_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("mail sent") << false;
        QTest::newRow("mail failed") << true;
    }
    void loginResetCode() {
        QFETCH(bool, fails);
        Rig rig;
        rig.app->replaceNamed(QStringLiteral("login-page"));
        auto *login = qobject_cast<LoginPage *>(rig.app->currentPage());
        QVERIFY(login);
        QPointer<QWidget> page(login);
        login->openResetDialog();
        auto *dialog = login->findChild<FormDialog *>(QStringLiteral("resetDialog"));
        QVERIFY(dialog);
        field(dialog, QStringLiteral("Enter your email"))->setText(QStringLiteral("amina@example.org"));
        rig.db.hold("/auth/reset/request");
        button(dialog, QStringLiteral("Send Code"))->click();
        closeWhileHeld(
            rig, rig.db, page,
            [&] {
                QCOMPARE(rig.overlay().text(), QStringLiteral("sending email"));
                rig.app->replaceNamed(QStringLiteral("signup-page"));
            },
            fails);
    }

    // The account page's key save, profile save and refresh, its tab switched while the
    // backend request is on its way: what was sent is written as asked (the local copy
    // follows the backend), without a late snack bar or toast.
    void accountRequests_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("fails");
        const struct {
            const char *action;
            const char *request;
        } actions[] = {{"Save API Key", "path=users/patch/4242"},
                       {"Save", "path=users/patch/4242"},
                       {"Refresh", "path=users/get/4242"}};
        for (const auto &a : actions)
            for (bool fails : {false, true})
                QTest::addRow("%s %s", a.action, fails ? "fails" : "succeeds")
                    << a.action << QByteArray(a.request) << fails;
    }
    void accountRequests() {
        QFETCH(QString, action);
        QFETCH(QByteArray, request);
        QFETCH(bool, fails);
        Rig rig;
        rig.backend.seed("users", Json::array({amina()}));
        HomePage *home = rig.home(amina());
        QVERIFY(home);
        QPointer<QWidget> page = rig.openHomeTab(home, QStringLiteral("Account"));
        auto *account = qobject_cast<MyAccountPage *>(page.data());
        QVERIFY(account);
        QTest::qWait(100);
        account->apiKeyField()->setText(QStringLiteral("new-key"));
        if (action == QLatin1String("Save")) {
            button(account, QStringLiteral("Edit"))->click();
            field(account, QStringLiteral("Name"))->setText(QStringLiteral("Amina Changed"));
        }
        rig.db.hold(request);
        button(account, action)->click();
        closeWhileHeld(
            rig, rig.db, page, [&] { rig.openHomeTab(home, home->tabLabels().value(0)); }, fails);
        if (QTest::currentTestFailed()) return;
        const Json server = rig.serverRecord(QStringLiteral("users"), 4242);
        if (action == QLatin1String("Save API Key"))
            QCOMPARE(jsonToText(server["api_key"]), fails ? QStringLiteral("old-key") : QStringLiteral("new-key"));
        if (action == QLatin1String("Save"))
            QCOMPARE(jsonToText(server["name"]), fails ? QStringLiteral("Amina") : QStringLiteral("Amina Changed"));
    }

    // A questionnaire's upload, the list popped while the lookup is on its way. The upload
    // goes on (the user asked for it) and ends without a toast or a spinner.
    void questionnaireUpload_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("lookup answered") << false;
        QTest::newRow("lookup failed") << true;
    }
    void questionnaireUpload() {
        QFETCH(bool, fails);
        Rig rig;
        QVERIFY(rig.home(amina()));
        test::await(rig.ctx.context->offdb().post(QStringLiteral("questionnaires"), questionnaire("3456789")));
        auto *list = new QuestionnairesPage(*rig.app);
        QPointer<QWidget> page(list);
        QSignalSpy loaded(list, &QuestionnairesPage::loaded);
        rig.app->push(list);
        QVERIFY(loaded.wait(5000));
        rig.db.hold("path=questionnaires/get");
        list->upload(0);
        closeWhileHeld(
            rig, rig.db, page,
            [&] {
                QCOMPARE(rig.overlay().text(), QStringLiteral("Uploading..."));
                rig.app->pop();
            },
            fails, fails ? 0 : 1); // the lookup, then the first publication
        if (QTest::currentTestFailed()) return;
        QCOMPARE(rig.serverRecord(QStringLiteral("questionnaires"), 3456789).contains("id"), !fails);
    }

    // The research tool's download, the tool popped while the lookup is on its way.
    void questionnaireDownload_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("lookup answered") << false;
        QTest::newRow("lookup failed") << true;
    }
    void questionnaireDownload() {
        QFETCH(bool, fails);
        Rig rig;
        Json published = questionnaire("1234567");
        published["questions"] = published["questions"].dump();
        rig.backend.seed("questionnaires", Json::array({published}));
        QVERIFY(rig.home(amina()));
        auto *tool = new QuestionnairePage(*rig.app);
        QPointer<QWidget> page(tool);
        rig.app->push(tool);
        tool->openDownloadDialog();
        auto *dialog = tool->findChild<FormDialog *>(QStringLiteral("downloadDialog"));
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>()->setText(QStringLiteral("1234567"));
        rig.db.hold("path=questionnaires/get");
        button(dialog, QStringLiteral("Download"))->click();
        closeWhileHeld(
            rig, rig.db, page, [&] { rig.app->pop(); }, fails);
    }

    // The document generator popped while its planning call is on its way: a failure is
    // neither announced ("Retrying...") nor retried for the closed page.
    void generatorPlan_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("plan answered") << false;
        QTest::newRow("plan failed") << true;
    }
    void generatorPlan() {
        QFETCH(bool, fails);
        Rig rig;
        QVERIFY(rig.home(amina()));
        rig.model.setFallback(test::ModelAnswer::text(
            QStringLiteral("{\"name\": \"Bakery\", \"tasks\": [{\"title\": \"Plan\", \"content\": \"x\"}]}")));
        auto *generator = new BusinessDocGen(*rig.app);
        QPointer<QWidget> page(generator);
        rig.app->push(generator);
        QTest::qWait(10);
        rig.gemini.hold("gemini-2.0-flash:"); // generateContent, or a document's streamGenerateContent
        generator->promptField()->setText(QStringLiteral("A bakery"));
        generator->generate();
        closeWhileHeld(
            rig, rig.gemini, page, [&] { rig.app->pop(); }, fails);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(rig.gemini.requestCount(), 1);
        QCOMPARE(test::await(rig.ctx.context->offdb().get(QStringLiteral("chats"), QString())).size(), 0u);
    }

    // The document generator popped while it regenerates a document: the failed call is
    // neither announced nor tried again for the closed page.
    void generatorRegeneration() {
        Rig rig;
        QVERIFY(rig.home(amina()));
        rig.model.setFallback(test::ModelAnswer::text(
            QStringLiteral("{\"name\": \"Bakery\", \"tasks\": [{\"title\": \"Plan\", \"content\": \"x\"}]}")));
        auto *generator = new BusinessDocGen(*rig.app);
        QPointer<QWidget> page(generator);
        rig.app->push(generator);
        QTest::qWait(10);
        QSignalSpy done(generator, &BusinessDocGen::workFinished);
        generator->promptField()->setText(QStringLiteral("A bakery"));
        generator->generate();
        QVERIFY(done.wait(10000));
        QCOMPARE(int(generator->documents().size()), 1);
        rig.overlay().dismiss();
        rig.gemini.hold("gemini-2.0-flash:"); // generateContent, or a document's streamGenerateContent
        generator->regenerate();
        popWithoutAskingAgain(rig, page, true);
    }

    // The research prompt page popped while the model writes its questionnaire.
    void promptGeneration_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answered") << false;
        QTest::newRow("failed") << true;
    }
    void promptGeneration() {
        QFETCH(bool, fails);
        Rig rig;
        QVERIFY(rig.home(amina()));
        rig.model.setFallback(test::ModelAnswer::text(QStringLiteral("{\"id\": 1, \"questions\": []}")));
        auto *prompt = new PromptPage(*rig.app);
        QPointer<QWidget> page(prompt);
        rig.app->push(prompt);
        QTest::qWait(50);
        rig.gemini.hold("gemini-2.0-flash:"); // generateContent, or a document's streamGenerateContent
        prompt->requestField()->setPlainText(QStringLiteral("Water use"));
        prompt->generateButton()->click();
        closeWhileHeld(
            rig, rig.gemini, page, [&] { rig.app->pop(); }, fails);
    }

    // A questionnaire's summary run, the screen popped while the model summarises the first
    // question: the run ends at its next step, without a snack bar and without asking again.
    void summaryRun_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("summary answered") << false;
        QTest::newRow("summary failed") << true;
    }
    void summaryRun() {
        QFETCH(bool, fails);
        Rig rig;
        QVERIFY(rig.home(amina()));
        rig.model.setFallback(test::ModelAnswer::text(QStringLiteral("{\"summary\": \"Mostly yes\"}")));
        Json record = questionnaire("1234567");
        record["questions"].push_back(record["questions"][0]);
        record["questions"][1]["id"] = "q2";
        for (Json &q : record["questions"])
            q["responses"] = j("['Yes', 'No', 'Yes']");
        test::await(rig.ctx.context->offdb().post(QStringLiteral("questionnaires"), record));
        auto *view = new QuestionnaireView(*rig.app, std::make_shared<Json>(record));
        QPointer<QWidget> page(view);
        QSignalSpy opened(view, &QuestionnaireView::opened);
        rig.app->push(view);
        QVERIFY(opened.wait(5000));
        rig.overlay().dismiss();
        rig.app->snackBar().hide();
        rig.gemini.hold("gemini-2.0-flash:"); // generateContent, or a document's streamGenerateContent
        view->_generateSummaries();
        popWithoutAskingAgain(rig, page, fails);
    }

    // The update page popped while the installer download is on its way: a failure is not
    // reported by the closed page.
    void installerDownload() {
        test::RawHttpServer peer;
        const QString fileName = QStringLiteral("tolvane-lifetimes-%1.bin").arg(QCoreApplication::applicationPid());
        const QByteArray body(4096, 'x');
        peer.setReply("/dl/" + fileName.toUtf8(), test::RawHttpServer::ok(body));
        test::HoldingProxy downloads(peer.baseUrl());
        Rig rig([&](Settings &s) { s.installerUrl = downloads.baseUrl() + QStringLiteral("/dl/") + fileName; });
        rig.app->replaceNamed(QStringLiteral("login-page")); // the page beneath
        auto *expired = new AppExpiredPage(*rig.app);
        QPointer<QWidget> page(expired);
        rig.app->push(expired);
        downloads.hold("/dl/");
        button(expired, QStringLiteral("Download Latest"))->click();
        closeWhileHeld(
            rig, downloads, page, [&] { rig.app->pop(); }, true);
        if (QTest::currentTestFailed()) return;
        QVERIFY(rig.desktop->files.isEmpty());
        QFile::remove(QDir::tempPath() + QLatin1Char('/') + fileName);
    }

    // Saves to the local store, the page closed before the store answers: the record is
    // written as asked, and the closed page neither toasts nor leaves its spinner.
    void localSaves_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("saved chat") << QStringLiteral("chat");
        QTest::newRow("generated questionnaire") << QStringLiteral("prompt");
    }
    void localSaves() {
        QFETCH(QString, page);
        Rig rig;
        QVERIFY(rig.home(amina()));
        OFFDB &store = rig.ctx.context->offdb();
        if (page == QLatin1String("chat")) {
            auto record = std::make_shared<Json>(j("{'id': '55', 'title': 'Bakery', 'generatedDocs': [{'title': "
                                                   "'Plan', 'fileName': 'Plan', 'content': 'x'}]}"));
            test::await(store.post(QStringLiteral("chats"), *record));
            auto *view = new ChatViewPage(*rig.app, record);
            rig.app->push(view);
            QTest::qWait(20);
            (*record)["title"] = "Changed";
            view->saveChatChanges();
            QCOMPARE(rig.overlay().text(), QStringLiteral("Saving changes..."));
            delete view; // before the store answers
        } else {
            rig.model.setFallback(test::ModelAnswer::text(QString::fromStdString(questionnaire("1234567").dump())));
            auto *prompt = new PromptPage(*rig.app);
            rig.app->push(prompt);
            QTest::qWait(50);
            QSignalSpy generated(prompt, &PromptPage::generationFinished);
            prompt->requestField()->setPlainText(QStringLiteral("Water use"));
            prompt->generateButton()->click();
            QVERIFY(generated.wait(10000));
            rig.overlay().dismiss();
            prompt->save();
            QCOMPARE(rig.overlay().text(), QStringLiteral("Saving..."));
            delete prompt; // before the store answers
        }
        AfterClose after(rig);
        test::await(store.flush());
        after.check();
        const Json stored = test::await(store.get(
            page == QLatin1String("chat") ? QStringLiteral("chats") : QStringLiteral("questionnaires"), QString()));
        QCOMPARE(int(stored.size()), 1);
        if (page == QLatin1String("chat")) QCOMPARE(jsonToText(stored[0]["title"]), QStringLiteral("Changed"));
    }

    // The saved chats closed the moment they put up "Loading chats...": the local store's
    // answer comes to a closed page, which lets go of its spinner.
    void chatsClosedWhileLoading() {
        Rig rig;
        QVERIFY(rig.home(amina()));
        auto *chats = new Chats(*rig.app);
        QPointer<QWidget> page(chats);
        QMetaObject::Connection closer = connect(&rig.overlay(), &LoadingOverlay::presented, chats,
                                                 [chats](LoadingOverlay::Kind, const QString &text) {
                                                     if (text == QLatin1String("Loading chats..."))
                                                         chats->deleteLater();
                                                 });
        rig.app->push(chats);
        gone(page);
        disconnect(closer);
        AfterClose after(rig);
        test::await(rig.ctx.context->offdb().flush());
        after.check();
    }
};

QTEST_MAIN(TestLifetimes)
#include "test_lifetimes.moc"
