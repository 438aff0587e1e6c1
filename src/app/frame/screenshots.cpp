/*
 * Takes one real window through its pages with made-up users and agents and saves a picture of
 * each state. The whole run shares one context, whose folders lie in a temporary directory and
 * whose secrets stay in memory. The shots follow a fixed order: each one starts from the page and
 * overlay that the steps before it left, so moving a step changes later pictures. Waiting is done
 * by running the event loop in place, which keeps timers, painting and store replies going.
 */
#include "frame/screenshots.h"

#include "app_context.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "frame/routes.h"
#include "frame/snack_bar.h"
#include "pages/agents_page.h"
#include "pages/app_expired_page.h"
#include "pages/home_page.h"
#include "pages/my_account_page.h"
#include "session/session.h"
#include "store/offdb.h"
#include "store/secret_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <qcoro/qcorotask.h>
#include <QTemporaryDir>
#include <QTimer>

namespace tolvane {

namespace {

// Lets layouts, timers and the overlay's 200 ms fade finish before a picture is taken.
void settle() {
    QEventLoop loop;
    // 350 ms leaves 150 ms to spare after a 200 ms fade.
    QTimer::singleShot(350, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds (store operations finish on a worker thread).
template <typename Pred> void settleUntil(Pred done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    // A condition that never holds gives up at the timeout without an error, and the caller goes
    // on with whatever is on screen.
    while (!done() && clock.elapsed() < timeoutMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    settle();
}

// Logs `user` in as a login does and opens the home screen.
HomePage *openHome(MyApp &window, AppContext &context, const Json &user) {
    // Blocks until the store has answered, so the home page is not opened while the user record is
    // still being posted.
    QCoro::waitFor(context.offdb().post(QStringLiteral("users"), user));
    context.session().setLoggedIn(user);
    window.replaceNamed(QString());
    auto *home = qobject_cast<HomePage *>(window.currentPage());
    // The wait below needs exactly this many tabs. If the home page gains or loses one, this
    // number must follow, or each opening waits the full 5 seconds.
    const int tabs = member(user, "role") == Json("admin") ? 4 : 3;
    // When the current page is no HomePage, `home` is null, the wait runs out and null is
    // returned, so callers check the result.
    settleUntil([&] { return home && home->tabLabels().size() == tabs && !home->user().empty(); });
    return home;
}

} // namespace

int renderScreenshots(const QString &dir) {
    if (!QDir().mkpath(dir)) return -1;
    // Declared before the context and the window, hence destroyed after them: the folder is
    // removed only when nothing here uses it any more.
    QTemporaryDir scratch;
    Settings settings;
    settings.cacheDir = scratch.filePath(QStringLiteral("cache"));
    settings.configDir = scratch.filePath(QStringLiteral("config"));
    settings.documentsDir = scratch.filePath(QStringLiteral("documents"));
    settings.secretStore = QStringLiteral("memory");
    AppContext context(settings, std::make_unique<MemorySecretStore>());

    MyApp window(context);
    installRoutes(window);
    window.resize(1180, 800);
    window.show();
    window.start();
    settle();

    int written = 0;
    auto shoot = [&](const QString &name) {
        settle();
        // A picture that fails to save is left out of the count and the run goes on.
        if (window.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")))) ++written;
    };

    shoot(QStringLiteral("login"));
    window.overlay().showMessage(QStringLiteral("Logging in..."));
    shoot(QStringLiteral("overlay_message"));
    window.overlay().showSuccess(QStringLiteral("Login Successful"));
    shoot(QStringLiteral("overlay_success"));
    window.overlay().showError(QStringLiteral("Error: wrong password"));
    shoot(QStringLiteral("overlay_error"));
    window.overlay().dismiss();
    window.showSnackBar(QStringLiteral("Logged out"));
    shoot(QStringLiteral("snack_bar"));
    window.replaceNamed(QStringLiteral("signup-page"));
    shoot(QStringLiteral("signup"));
    // Its timer may still be running, and the bar would then show in the home pictures.
    window.snackBar().hide();
    openHome(window, context,
             Json{{"id", "101"}, {"name", "Amina Odhiambo"}, {"email", "amina@example.org"}, {"role", "user"}});
    shoot(QStringLiteral("home_user"));
    HomePage *admin = openHome(
        window, context, Json{{"id", "102"}, {"name", "Admin"}, {"email", "admin@example.org"}, {"role", "admin"}});
    if (admin) admin->selectTab(2);
    shoot(QStringLiteral("home_admin"));
    if (admin) {
        // Tabs count from 0, so 3 is the fourth tab, which only the admin's home screen has.
        admin->selectTab(3);
        auto *account = qobject_cast<MyAccountPage *>(admin->currentTabPage());
        settleUntil([&] { return account && !account->user().empty(); });
        shoot(QStringLiteral("my_account"));
        if (account) account->setEditing(true);
        shoot(QStringLiteral("my_account_editing"));
    }
    auto *agents = new AgentsPage(window);
    window.push(agents);
    settle(); // the load fails without a backend; the list below is shown instead
    // The third agent has only an id, which pictures a card without a name or number.
    agents->showAgents(Json::array({Json{{"id", "7"}, {"name", "Hodan Warsame"}, {"mobile", "252615000111"}},
                                    Json{{"id", "8"}, {"name", "abdi"}, {"mobile", "252615000222"}},
                                    Json{{"id", "9"}}}));
    shoot(QStringLiteral("agents"));
    agents->showAgents(Json::array());
    shoot(QStringLiteral("agents_empty"));
    window.pop();
    window.push(new AppExpiredPage(window));
    shoot(QStringLiteral("app_expired"));
    return written;
}

} // namespace tolvane
