// Login, password reset and signup against a real backend server on a loopback port, with
// the reset code read from the server's mail outbox.

#include "app/frame/my_app.h"
#include "app/frame/snack_bar.h"
#include "app/pages/login_page.h"
#include "app/pages/signup_page.h"
#include "app/startup/routes.h"
#include "app/widgets/loading_overlay.h"
#include "backend_server.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/session/account_workflows.h"
#include "core/session/accounts.h"
#include "core/session/credentials.h"
#include "core/session/preferences.h"
#include "core/session/session.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "test_util.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using tolvane::test::j;

namespace {

// One computer with the app running against the backend.
struct Computer {
    // Members are destroyed in reverse order, so this directory, declared first, goes last: the
    // app and its context are gone before the cache and config files they keep in it are removed.
    QTemporaryDir dir;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<MyApp> app;

    // The settings are copied and given their own cache and config directories, so two computers
    // in one test share the server and nothing local. The context is built before the app, which
    // holds a reference to it, and the routes are installed before start(), after which tests
    // expect the login page to be showing.
    explicit Computer(const Settings &backendSettings) {
        Settings s = backendSettings;
        s.cacheDir = dir.filePath(QStringLiteral("cache"));
        s.configDir = dir.filePath(QStringLiteral("config"));
        s.secretStore = QStringLiteral("memory");
        context = std::make_unique<AppContext>(s, std::make_unique<MemorySecretStore>());
        app = std::make_unique<MyApp>(*context);
        installRoutes(*app);
        app->resize(1000, 760);
        app->show();
        app->start();
        QTest::qWait(20);
    }
    // Pages go first; then the store's queue drains (screens start store reads on opening
    // that may still be under way), as at the program's end.
    ~Computer() {
        app.reset();
        // One flush is not enough, because handling a finished read can queue further store work.
        // Each round waits for the queue and then lets the event loop run for 10 ms, so that such
        // follow-up work is taken in by the next round.
        for (int i = 0; i < 3; ++i) {
            test::await(context->offdb().flush());
            QTest::qWait(10);
        }
    }
    // Null when the current page is of another type, which makes this both a cast and a test of
    // where the app is.
    template <typename Page> Page *page() const { return qobject_cast<Page *>(app->currentPage()); }
    // The search covers the pages and the dialogs alike, hence the visibility check. Null means
    // that no such field is on show, and the tests use this to see whether a dialog has opened or
    // closed.
    QLineEdit *field(const QString &name) const {
        for (auto *edit : app->findChildren<QLineEdit *>())
            if (edit->accessibleName() == name && edit->isVisible()) return edit;
        return nullptr;
    }
    // setText replaces what the field held, so a form can be filled again after a refusal. A
    // failed QVERIFY2 ends this helper, not the test that called it.
    void type(const QString &name, const QString &text) const {
        QLineEdit *edit = field(name);
        QVERIFY2(edit, qPrintable(name));
        edit->setText(text);
    }
    void click(const QString &name) const {
        for (auto *button : app->findChildren<QPushButton *>()) {
            if (button->accessibleName() == name && button->isVisible()) {
                button->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button ") + name));
    }
    LoadingOverlay &overlay() const { return app->overlay(); }
    // Told by exclusion: whatever page is neither login nor sign-up counts as home. Callers wait
    // for it with QTRY_VERIFY, as the page changes after the server's reply.
    bool home() const { return !page<LoginPage>() && !page<SignupPage>(); }
    Json currentUser() const { return test::await(context->session().userData()); }
    bool loggedIn() const { return context->session().check(); }

    // Opens the sign-up page only when another page is showing, so a second call after a refusal
    // types over the same form. It returns right after the click; the outcome comes later, and
    // callers have to wait for it.
    void signUp(const QString &name, const QString &email, const QString &mobile, const QString &password) {
        if (!page<SignupPage>()) app->replaceNamed(QStringLiteral("signup-page"));
        type(QStringLiteral("Name"), name);
        type(QStringLiteral("Email"), email);
        type(QStringLiteral("Mobile (+252)"), mobile);
        type(QStringLiteral("Password"), password);
        click(QStringLiteral("Sign Up"));
    }
    // Expects the login page to be showing already and, like signUp(), does not wait for the
    // reply.
    void logIn(const QString &email, const QString &password) {
        type(QStringLiteral("Email"), email);
        type(QStringLiteral("Password"), password);
        click(QStringLiteral("Login"));
    }
};

// The six-digit code of the newest reset e-mail in the outbox.
QString codeFromOutbox(const QString &outbox) {
    QDir dir(outbox);
    // QDir::Time puts the newest file first. With no mail the result is empty, and with a mail
    // that does not match the pattern captured(1) is empty too, so the caller's check for six
    // characters covers both cases.
    const auto files = dir.entryInfoList({QStringLiteral("*.eml")}, QDir::Files, QDir::Time);
    if (files.isEmpty()) return {};
    const QString mail = QString::fromUtf8(test::readFile(files.first().absoluteFilePath()));
    // The words are matched exactly as the mail spells them, so a change to the mail's text has to
    // be made here as well.
    static const QRegularExpression re(QStringLiteral("you code is (\\d{6}) please"));
    return re.match(mail).captured(1);
}

// The account as the administrators' screens read it from the backend.
Json serverUser(test::BackendServer &backend, const QString &email) {
    // Asks the server directly with an administrator's session, past the app's own store. A null
    // Json comes back when no account has the address.
    GetArgs args;
    args.filters = Json{{"email", toStd(email)}};
    const Json list = test::await(backend.client(backend.adminSession())->get(QStringLiteral("users"), args));
    return list.is_array() && !list.empty() ? list[0] : Json();
}

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in `_data` supplies the rows of its
// namesake. The tests that need a server start their own and declare it before the computers, so
// the apps are shut down while it still runs.
class TestAccountsFlow : public QObject {
    Q_OBJECT
private slots:
    void signupLogoutLogin() {
        test::BackendServer backend;
        Computer pc(backend.settings());
        pc.signUp(QStringLiteral("Amina Hassan"), QStringLiteral(" Amina@Example.org "),
                  QStringLiteral("+252 615000111"), QStringLiteral(" secret1 "));
        QTRY_VERIFY(pc.home());
        QVERIFY(pc.loggedIn());
        const Json user = pc.currentUser(); // at once the current user
        QCOMPARE(jsonToText(user["email"]), QStringLiteral("amina@example.org"));
        QCOMPARE(jsonToText(user["mobile"]), QStringLiteral("615000111"));
        QCOMPARE(jsonToText(user["username"]), QStringLiteral("aminahassan"));
        const Json stored = serverUser(backend, QStringLiteral("amina@example.org"));
        QCOMPARE(jsonToText(stored["id"]), jsonToText(user["id"]));
        // The backend keeps the password (trimmed at signup); no record carries it.
        QVERIFY(!stored.contains("password") && !user.contains("password"));
        // Logs in at the backend without the app: a session comes back for "secret1", though "
        // secret1 " was typed.
        QVERIFY(!backend.login(QStringLiteral("amina@example.org"), QStringLiteral("secret1")).isEmpty());

        // The test opens the login page itself after ending the session, and does so in the other
        // tests that log in again.
        pc.context->session().logout();
        pc.app->replaceNamed(QStringLiteral("login-page"));
        pc.logIn(QStringLiteral("  AMINA@EXAMPLE.ORG "), QStringLiteral("secret1"));
        QTRY_VERIFY(pc.home());
        QCOMPARE(jsonToText(pc.currentUser()["id"]), jsonToText(stored["id"]));
    }

    void wrongPasswordWritesNothing() {
        test::BackendServer backend;
        Computer seed(backend.settings());
        seed.signUp(QStringLiteral("Abdi"), QStringLiteral("abdi@example.org"), QStringLiteral("615"),
                    QStringLiteral("right"));
        QTRY_VERIFY(seed.home());

        // A second computer with empty local storage, so that the count of zero users below is
        // about this failed login and not about the account the first one signed up.
        Computer pc(backend.settings());
        pc.logIn(QStringLiteral("abdi@example.org"), QStringLiteral("right ")); // the space is part of it
        QTRY_COMPARE(pc.overlay().text(), QStringLiteral("Incorrect email or password"));
        QCOMPARE(pc.overlay().kind(), LoadingOverlay::Kind::Error);
        QVERIFY(pc.page<LoginPage>());
        QVERIFY(!pc.loggedIn());
        QCOMPARE(test::await(pc.context->offdb().get(QStringLiteral("users"), QString())).size(), 0u);
        QCOMPARE(pc.field(QStringLiteral("Email"))->text(), QStringLiteral("abdi@example.org"));
    }

    // The server's `devices` text after logins from one computer, from records whose
    // `devices` starts absent, empty or broken.
    void devicesOnLogin_data() {
        QTest::addColumn<QString>("devices"); // "<list>" leaves the list that the sign-up wrote
        QTest::newRow("a list, not a text") << "<list>";
        QTest::newRow("empty") << "";
        QTest::newRow("not JSON") << "{broken";
        QTest::newRow("another computer") << R"([{"id":"2 laptop"}])";
    }
    void devicesOnLogin() {
        QFETCH(QString, devices);
        test::BackendServer backend;
        Computer pc(backend.settings());
        backend.signUp(QStringLiteral("x@example.org"), QStringLiteral("pw"), QStringLiteral("314159"));
        const std::unique_ptr<Db> admin = backend.client(backend.adminSession());
        if (devices != QLatin1String("<list>"))
            test::await(admin->update(QStringLiteral("users"), 314159, Json{{"devices", toStd(devices)}}));
        // Only the "another computer" row begins with '[', so it starts with one entry and must
        // end with two. The other rows, "<list>" included, count as 0 and end with one.
        const int before = devices.startsWith(u'[') ? 1 : 0;

        pc.logIn(QStringLiteral("x@example.org"), QStringLiteral("pw"));
        QTRY_VERIFY(pc.home());
        // `devices` is a JSON list kept as text inside the record, so it is parsed separately. The
        // new entry is expected at the back, after those that were there.
        Json list = parseJson(jsonToText(serverUser(backend, QStringLiteral("x@example.org"))["devices"]));
        QCOMPARE(int(list.size()), before + 1);
        QCOMPARE(jsonToText(list.back()["id"]), DeviceInfo::current().deviceId());
        QCOMPARE(jsonToText(list.back()["userId"]), QStringLiteral("314159"));

        // A second login from the same computer adds nothing, but the update is sent again:
        // the server's text, cleared meanwhile, is written anew.
        test::await(admin->update(QStringLiteral("users"), 314159, Json{{"devices", ""}}));
        pc.context->session().logout();
        pc.app->replaceNamed(QStringLiteral("login-page"));
        pc.logIn(QStringLiteral("x@example.org"), QStringLiteral("pw"));
        QTRY_VERIFY(pc.home());
        list = parseJson(jsonToText(serverUser(backend, QStringLiteral("x@example.org"))["devices"]));
        // One entry in every row, also where there were two before, because the server's text was
        // emptied between the logins.
        QCOMPARE(int(list.size()), 1);
    }

    void passwordResetChain() {
        test::BackendServer backend;
        Computer pc(backend.settings());
        pc.signUp(QStringLiteral("Hodan"), QStringLiteral("hodan@example.org"), QStringLiteral("615"),
                  QStringLiteral("old-pass"));
        QTRY_VERIFY(pc.home());
        pc.context->session().logout();
        pc.app->replaceNamed(QStringLiteral("login-page"));
        auto *login = pc.page<LoginPage>();
        QVERIFY(login);

        // Gives the field something to lose, so that the check for an empty text below means
        // something.
        pc.type(QStringLiteral("Email"), QStringLiteral("left over"));
        pc.click(QStringLiteral("Forgot Password?"));
        QTRY_VERIFY(pc.field(QStringLiteral("Enter your email")));
        QCOMPARE(pc.field(QStringLiteral("Email"))->text(), QString()); // opening clears it
        pc.click(QStringLiteral("Send Code"));
        QTRY_COMPARE(pc.app->snackBar().text(), QStringLiteral("Please enter email"));
        pc.type(QStringLiteral("Enter your email"), QStringLiteral("Hodan@Example.org"));
        // The page's field and the dialog's field show the same text: typing in the dialog changes
        // the page's "Email" too.
        QCOMPARE(pc.field(QStringLiteral("Email"))->text(), QStringLiteral("Hodan@Example.org")); // one text
        pc.click(QStringLiteral("Send Code"));
        QTRY_VERIFY(pc.field(QStringLiteral("Code")));
        QCOMPARE(pc.app->snackBar().text(), QStringLiteral("Code sent to Hodan@Example.org"));
        const QString code = codeFromOutbox(backend.outboxDir());
        QCOMPARE(code.size(), 6);

        // The wrong code must differ from the real one, so 111111 stands in when the server
        // happened to draw 000000.
        pc.type(QStringLiteral("Code"),
                QStringLiteral("000000") == code ? QStringLiteral("111111") : QStringLiteral("000000"));
        pc.click(QStringLiteral("Submit"));
        QTRY_COMPARE(pc.app->snackBar().text(), QStringLiteral("Incorrect code"));
        // A code such as 123456 is entered as "123 456".
        pc.type(QStringLiteral("Code"), code.left(3) + QStringLiteral(" ") + code.mid(3)); // spaces are ignored
        pc.click(QStringLiteral("Submit"));
        QTRY_VERIFY(pc.field(QStringLiteral("New Password")));

        pc.type(QStringLiteral("New Password"), QStringLiteral("new-pass"));
        pc.click(QStringLiteral("Save"));
        QTRY_COMPARE(pc.app->snackBar().text(), QStringLiteral("Please fill both fields"));
        pc.type(QStringLiteral("Confirm Password"), QStringLiteral("other"));
        pc.click(QStringLiteral("Save"));
        QTRY_COMPARE(pc.app->snackBar().text(), QStringLiteral("Passwords do not match"));
        pc.type(QStringLiteral("Confirm Password"), QStringLiteral("new-pass"));
        pc.click(QStringLiteral("Save"));
        QTRY_COMPARE(pc.app->snackBar().text(), QStringLiteral("Password changed successfully!"));
        QTRY_VERIFY(!pc.field(QStringLiteral("New Password")));

        // The old code does not open the chain again, and the user reads why.
        login->openCodeDialog();
        QTRY_VERIFY(pc.field(QStringLiteral("Code")));
        pc.type(QStringLiteral("Code"), code);
        pc.click(QStringLiteral("Submit"));
        QTRY_COMPARE(pc.app->snackBar().text(), QStringLiteral("This code has expired. Request a new one."));
        QVERIFY(!pc.field(QStringLiteral("New Password")));
        pc.click(QStringLiteral("Cancel"));

        // Both logins go to the server: the old password has to be refused and the new one
        // accepted for the reset to have taken effect there.
        pc.logIn(QStringLiteral("hodan@example.org"), QStringLiteral("old-pass"));
        QTRY_COMPARE(pc.overlay().text(), QStringLiteral("Incorrect email or password"));
        pc.logIn(QStringLiteral("hodan@example.org"), QStringLiteral("new-pass"));
        QTRY_VERIFY(pc.home());
    }

    void signupRefusals() {
        test::BackendServer backend;
        Computer pc(backend.settings());
        // The country code alone counts as no number, so the form is treated as incomplete and the
        // message is an Info, not an Error.
        pc.signUp(QStringLiteral("Ali"), QStringLiteral("ali@example.org"), QStringLiteral("+252"),
                  QStringLiteral("pw"));
        QTRY_COMPARE(pc.overlay().text(), QStringLiteral("Please fill all fields"));
        QCOMPARE(pc.overlay().kind(), LoadingOverlay::Kind::Info);

        pc.signUp(QStringLiteral("Ali"), QStringLiteral("ali@example.org"), QStringLiteral("615"),
                  QStringLiteral("pw"));
        QTRY_VERIFY(pc.home());
        pc.context->session().logout();

        Computer other(backend.settings());
        // The mobile number differs from the first account's (616 against 615), so the refusal can
        // come only from the address, compared without regard to case.
        other.signUp(QStringLiteral("Ali Two"), QStringLiteral("ALI@Example.ORG"), QStringLiteral("616"),
                     QStringLiteral("pw2"));
        QTRY_COMPARE(other.overlay().text(), QStringLiteral("the email or phone already used"));
        QVERIFY(!other.loggedIn());
        QVERIFY(other.page<SignupPage>());
    }

    // The backend draws the account's id, whatever this computer sent (here one another
    // account has): the user is registered under the backend's id, here and there.
    void theBackendDrawsTheId() {
        test::BackendServer backend;
        Computer pc(backend.settings());
        backend.signUp(QStringLiteral("first@example.org"), QStringLiteral("pw"), QStringLiteral("000042"));
        pc.app->replaceNamed(QStringLiteral("signup-page"));
        auto *page = pc.page<SignupPage>();
        // Set on the page that is already open. signUp() stays on that page, so the replaced
        // function is the one used; opening the page anew would bring back the normal drawing of
        // ids.
        page->registration().drawId = [] { return QStringLiteral("000042"); };
        pc.signUp(QStringLiteral("Second"), QStringLiteral("second@example.org"), QStringLiteral("615"),
                  QStringLiteral("pw"));
        QTRY_VERIFY(pc.home());
        const QString id = jsonToText(serverUser(backend, QStringLiteral("second@example.org"))["id"]);
        QVERIFY(id != QStringLiteral("000042") && !id.isEmpty());
        QCOMPARE(jsonToText(pc.currentUser()["id"]), id);
        // The first account still has its id, so the second registration did not overwrite it.
        QCOMPARE(jsonToText(serverUser(backend, QStringLiteral("first@example.org"))["id"]), QStringLiteral("000042"));
    }

    void unreachableBackendWritesNothing() {
        Settings s;
        s.databaseUrl = QStringLiteral("http://127.0.0.1:9/database.php"); // nothing listens there
        s.authUrl = QStringLiteral("http://127.0.0.1:9/auth");
        Computer pc(s);
        pc.logIn(QStringLiteral("a@example.org"), QStringLiteral("pw"));
        // Just the prefix is compared, because the rest of the message depends on the network
        // error.
        QTRY_VERIFY(pc.overlay().text().startsWith(QStringLiteral("Error: ")));
        QVERIFY(!pc.loggedIn());
        QVERIFY(!pc.context->preferences().userDataText());

        pc.signUp(QStringLiteral("A"), QStringLiteral("a@example.org"), QStringLiteral("615"), QStringLiteral("pw"));
        QTRY_COMPARE(pc.overlay().text(), QStringLiteral("Error Occurred"));
        QVERIFY(!pc.loggedIn());
        QCOMPARE(test::await(pc.context->offdb().get(QStringLiteral("users"), QString())).size(), 0u);
    }
};

// QTEST_MAIN supplies main() with a QApplication. The moc file is included after it because a
// class with Q_OBJECT is defined in this .cpp file and not in a header.
QTEST_MAIN(TestAccountsFlow)
#include "test_accounts_flow.moc"
