#include "app_context.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "frame/routes.h"
#include "frame/snack_bar.h"
#include "pages/home_page.h"
#include "pages/login_page.h"
#include "pages/placeholder_page.h"
#include "session/session.h"
#include "store/offdb.h"
#include "store/secret_store.h"
#include "test_util.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace tolvane;

namespace {

struct Frame {
    QTemporaryDir dir;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<MyApp> app;

    Frame() {
        Settings s;
        s.cacheDir = dir.filePath(QStringLiteral("cache"));
        s.configDir = dir.filePath(QStringLiteral("config"));
        s.secretStore = QStringLiteral("memory");
        context = std::make_unique<AppContext>(s, std::make_unique<MemorySecretStore>());
        app = std::make_unique<MyApp>(*context);
        installRoutes(*app);
        app->resize(900, 700);
        app->show();
    }
    // Pages may have started store operations (the home page loads the user): they finish
    // before the store goes.
    ~Frame() {
        app.reset();
        test::await(context->offdb().flush());
    }
    QString currentTitle() const {
        if (auto *p = qobject_cast<PlaceholderPage *>(app->currentPage())) return p->title();
        if (qobject_cast<LoginPage *>(app->currentPage())) return QStringLiteral("Login");
        if (qobject_cast<HomePage *>(app->currentPage())) return QStringLiteral("Home");
        return {};
    }
};

} // namespace

class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void windowTitle() {
        Frame f;
        QCOMPARE(f.app->windowTitle(), QStringLiteral("AI Document Generator"));
    }

    void firstPageIsLoginAndStaysWhenLoggedOut() {
        Frame f;
        f.app->start();
        QTest::qWait(50);
        QCOMPARE(f.currentTitle(), QStringLiteral("Login"));
        QCOMPARE(f.app->pageCount(), 1);
    }

    void loggedInUserGoesHomeWithoutWaiting() {
        Frame f;
        f.context->session().setLoggedIn(Json{{"id", "1"}});
        f.app->start();
        QTRY_COMPARE(f.currentTitle(), QStringLiteral("Home"));
        QCOMPARE(f.app->pageCount(), 1);
    }

    void replacingByNameLeavesOnePage() {
        Frame f;
        f.app->start();
        f.app->push(new PlaceholderPage(QStringLiteral("Pushed")));
        QCOMPARE(f.app->pageCount(), 2);
        f.app->pop();
        QCOMPARE(f.currentTitle(), QStringLiteral("Login"));
        f.app->replaceNamed(QStringLiteral("signup-page"));
        f.app->replaceNamed(QStringLiteral("login-page"));
        QCOMPARE(f.app->pageCount(), 1);
        QCOMPARE(f.currentTitle(), QStringLiteral("Login"));
        f.app->pop(); // the last page stays
        QCOMPARE(f.app->pageCount(), 1);
    }

    void toastReplacesMessageAndVanishesAfterTwoSeconds() {
        Frame f;
        LoadingOverlay &overlay = f.app->overlay();
        overlay.showMessage(QStringLiteral("Logging in..."));
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::Message);
        QTest::qWait(2300);
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::Message); // a message stays

        QElapsedTimer clock;
        clock.start();
        overlay.showSuccess(QStringLiteral("Login Successful"));
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::Success);
        QCOMPARE(overlay.text(), QStringLiteral("Login Successful"));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.kind(), LoadingOverlay::Kind::None, 4000);
        QVERIFY(clock.elapsed() >= 1800); // coarse timers may fire up to 5 % early
        QVERIFY(!overlay.isVisible());
    }

    void aNewToastRestartsTheClockAndAMessageCancelsIt() {
        Frame f;
        LoadingOverlay &overlay = f.app->overlay();
        overlay.showError(QStringLiteral("Error: one"));
        QTest::qWait(1500);
        overlay.showInfo(QStringLiteral("two"));
        QTest::qWait(1000);
        QCOMPARE(overlay.text(), QStringLiteral("two"));
        overlay.showMessage(QStringLiteral("Saving changes..."));
        QTest::qWait(2300);
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::Message);
        overlay.dismiss();
        QCOMPARE(overlay.kind(), LoadingOverlay::Kind::None);
    }

    // The overlay has no mask: clicks and typing reach the page beneath, even under the box.
    void overlayNeverBlocksInput() {
        Frame f;
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *edit = new QLineEdit(page);
        auto *button = new QPushButton(QStringLiteral("Under the overlay"), page);
        button->setMinimumHeight(400);
        layout->addWidget(edit);
        layout->addWidget(button);
        f.app->push(page);
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&] { ++clicks; });
        f.app->overlay().showMessage(QStringLiteral("Loading..."));
        QApplication::processEvents();
        QVERIFY(f.app->overlay().isVisible());
        const QPoint centre = f.app->overlay().geometry().center();
        QWidget *hit = f.app->centralWidget()->childAt(centre);
        QVERIFY(hit == button || button->isAncestorOf(hit));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->mapFrom(f.app->centralWidget(), centre));
        QCOMPARE(clicks, 1);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("still typing"));
        QCOMPARE(edit->text(), QStringLiteral("still typing"));
        QCOMPARE(f.app->overlay().kind(), LoadingOverlay::Kind::Message); // a tap does not remove it
    }

    void snackBarShowsForFourSeconds() {
        Frame f;
        f.app->showSnackBar(QStringLiteral("Logged out"));
        QCOMPARE(f.app->snackBar().text(), QStringLiteral("Logged out"));
        QTest::qWait(3500);
        QCOMPARE(f.app->snackBar().text(), QStringLiteral("Logged out"));
        QTRY_COMPARE_WITH_TIMEOUT(f.app->snackBar().text(), QString(), 1500);
    }
};

QTEST_MAIN(TestFrame)
#include "test_frame.moc"
