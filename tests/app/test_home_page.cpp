#include "app/docgen/business_doc_gen.h"
#include "app/frame/my_app.h"
#include "app/pages/home_page.h"
#include "app/research/research_tool.h"
#include "app/startup/routes.h"
#include "app/widgets/bottom_navigation_bar.h"
#include "core/session/session.h"
#include "test_context.h"
#include "test_util.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace tolvane;

namespace {

Json userWithRole(const Json &role) {
    Json u = {{"id", "5"}, {"name", "Grace"}, {"email", "grace@example.org"}, {"api_key", "AIzaSyExample"}};
    if (!role.is_null()) u["role"] = role;
    return u;
}

struct Home {
    test::TestContext ctx;
    std::unique_ptr<MyApp> app;

    Home() {
        app = std::make_unique<MyApp>(*ctx.context);
        installRoutes(*app);
        app->resize(900, 700);
        app->show();
    }
    // Opens a home page as the login does (replacing the current page by the home route).
    HomePage *open() {
        app->replaceNamed(QString());
        return qobject_cast<HomePage *>(app->currentPage());
    }
    // Logs `user` in, opens the home page in an active window and waits for the record and
    // for the tab buttons to show.
    HomePage *openActive(const Json &user) {
        ctx.login(user);
        HomePage *home = open();
        QSignalSpy loaded(home, &HomePage::userLoaded);
        if (!loaded.wait(5000)) return nullptr;
        app->activateWindow();
        if (!QTest::qWaitForWindowActive(app.get())) return nullptr;
        const bool shown = QTest::qWaitFor([home] { return home->navigationBar().button(0)->isVisible(); }, 5000);
        return shown ? home : nullptr;
    }
    // The tab screen's accessible name (a placeholder's is its title).
    static QString pageTitle(HomePage *home) {
        QWidget *page = home->currentTabPage();
        return page ? page->accessibleName() : QString();
    }
    static QStringList buttonNames(HomePage *home) {
        QStringList out;
        for (int i = 0; home->navigationBar().button(i); ++i)
            out << home->navigationBar().button(i)->accessibleName();
        return out;
    }
};

const QStringList kUserTabs{"Document", "Research", "Account"};
const QStringList kAdminTabs{"Document", "Research", "Admin", "Account"};
const QStringList kPermissionQueries{"status storage", "status location"};

} // namespace

class TestHomePage : public QObject {
    Q_OBJECT
private slots:
    void tabsForEachUser_data() {
        QTest::addColumn<QString>("roleJson"); // the record's role as JSON; "absent" leaves it out
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QStringList>("tabs");
        QTest::newRow("user") << "\"user\"" << true << kUserTabs;
        QTest::newRow("agent") << "\"agent\"" << true << kUserTabs;
        QTest::newRow("admin") << "\"admin\"" << true << kAdminTabs;
        QTest::newRow("role is case-sensitive") << "\"Admin\"" << true << kUserTabs;
        QTest::newRow("role that is no text") << "[\"admin\"]" << true << kUserTabs;
        QTest::newRow("no role") << "absent" << true << kUserTabs;
        QTest::newRow("user cannot be loaded") << "\"admin\"" << false << kUserTabs;
    }
    void tabsForEachUser() {
        QFETCH(QString, roleJson);
        QFETCH(bool, loggedIn);
        QFETCH(QStringList, tabs);
        Home h;
        const Json role = roleJson == QLatin1String("absent") ? Json() : parseJson(roleJson);
        if (loggedIn) {
            h.ctx.login(userWithRole(role));
        } else {
            // The preference names a user that the local store does not hold.
            h.ctx.context->session().setLoggedIn(userWithRole(role));
        }
        HomePage *home = h.open();
        QVERIFY(home);
        QSignalSpy loaded(home, &HomePage::userLoaded);
        if (loggedIn) {
            QVERIFY(loaded.wait(5000));
            // The permissions are asked for once the user is in.
            QTRY_COMPARE(h.ctx.permissions->log, kPermissionQueries);
        } else {
            QVERIFY(!loaded.wait(300));
            QVERIFY(home->user() == Json::object());
            QCOMPARE(h.ctx.permissions->log, QStringList());
        }
        QCOMPARE(home->tabLabels(), tabs);
        QCOMPARE(Home::buttonNames(home), tabs);
        QCOMPARE(home->selectedIndex(), 0);
        QCOMPARE(home->navigationBar().currentIndex(), 0);
        QCOMPARE(Home::pageTitle(home), QStringLiteral("Document generator"));
    }

    // Each tab opens its own screen; leaving a tab discards its screen and coming back
    // opens a fresh one, while choosing the tab on show keeps it.
    void switchingTabsCreatesFreshPages() {
        Home h;
        h.ctx.login(userWithRole("admin"));
        HomePage *home = h.open();
        QSignalSpy loaded(home, &HomePage::userLoaded);
        QVERIFY(loaded.wait(5000));

        const QStringList titles{"Document generator", "Questionnaire", "Admin Panel", "My Account"};
        for (int i = 0; i < titles.size(); ++i) {
            QTest::mouseClick(home->navigationBar().button(i), Qt::LeftButton);
            QCOMPARE(Home::pageTitle(home), titles[i]);
            QCOMPARE(home->navigationBar().currentIndex(), i);
        }

        QTest::mouseClick(home->navigationBar().button(0), Qt::LeftButton);
        QPointer<QWidget> first = home->currentTabPage();
        first->setProperty("touched", true);
        QTest::mouseClick(home->navigationBar().button(0), Qt::LeftButton);
        QCOMPARE(home->currentTabPage(), first.data()); // same tab: same screen

        QTest::mouseClick(home->navigationBar().button(1), Qt::LeftButton);
        QTRY_VERIFY(first.isNull()); // only the selected tab's screen exists
        QTest::mouseClick(home->navigationBar().button(0), Qt::LeftButton);
        QCOMPARE(Home::pageTitle(home), QStringLiteral("Document generator"));
        QVERIFY(!home->currentTabPage()->property("touched").isValid());
        QTRY_COMPARE(home->findChildren<BusinessDocGen *>().size(), 1);
    }

    // Assistive technology chooses a tab through the button's own actions (press, or toggle
    // for a checkable button) and the page follows, as it does for a click. The focus frame
    // goes with the choice instead of staying on the first tab.
    void accessibleActionsSwitchTabsAndFocusFollows() {
        Home h;
        HomePage *home = h.openActive(userWithRole("user"));
        QVERIFY(home);

        struct Step {
            QString tab;
            QString action;
            QString page;
        };
        const QList<Step> steps{{"Research", QAccessibleActionInterface::toggleAction(), "Questionnaire"},
                                {"Account", QAccessibleActionInterface::toggleAction(), "My Account"},
                                {"Document", QAccessibleActionInterface::toggleAction(), "Document generator"}};
        for (const Step &step : steps) {
            QAccessibleInterface *tab = test::findAccessible(&home->navigationBar(), step.tab);
            QVERIFY2(tab, qPrintable(step.tab));
            QVERIFY2(test::doAccessibleAction(tab, step.action), qPrintable(step.action));
            QCOMPARE(Home::pageTitle(home), step.page);
            QVERIFY(tab->state().checked);
        }
        // A press (what a click on the button does) chooses too.
        QAccessibleInterface *research = test::findAccessible(&home->navigationBar(), QStringLiteral("Research"));
        research->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(Home::pageTitle(home), QStringLiteral("Questionnaire"));

        // A click moves the focus (and its frame) to the chosen tab.
        QAbstractButton *document = qobject_cast<QAbstractButton *>(home->navigationBar().button(0));
        document->setFocus();
        QVERIFY(document->hasFocus());
        QTest::mouseClick(home->navigationBar().button(2), Qt::LeftButton);
        QCOMPARE(Home::pageTitle(home), QStringLiteral("My Account"));
        QCOMPARE(QApplication::focusWidget(), home->navigationBar().button(2));
        QVERIFY(!document->hasFocus());
    }

    // A tab chosen before the user record has arrived stays chosen, with its screen, when
    // the record adds the "Admin" tab in front of it.
    void choiceSurvivesTheUserLoading() {
        Home h;
        h.ctx.login(userWithRole("admin"));
        HomePage *home = h.open();
        QSignalSpy loaded(home, &HomePage::userLoaded);
        QCOMPARE(home->tabLabels(), kUserTabs); // nothing loaded yet
        home->selectTab(2);
        QPointer<QWidget> account = home->currentTabPage();
        QCOMPARE(Home::pageTitle(home), QStringLiteral("My Account"));
        QVERIFY(loaded.wait(5000));
        QCOMPARE(home->tabLabels(), kAdminTabs);
        QCOMPARE(home->selectedIndex(), 3);
        QCOMPARE(home->navigationBar().currentIndex(), 3);
        QCOMPARE(home->currentTabPage(), account.data());
    }

    // The storage and location permissions are asked for each time a home page is created.
    void permissionsAskedOnEveryCreation() {
        Home h;
        h.ctx.login(userWithRole("user"));
        h.ctx.permissions->storageStatus = PermissionStatus::Denied;
        h.ctx.permissions->storageAnswer = PermissionStatus::Granted;
        const QStringList once{"status storage", "status location", "request storage"};
        h.open();
        QTRY_COMPARE(h.ctx.permissions->log, once);
        h.open();
        QTRY_COMPARE(h.ctx.permissions->log, once + once);
    }

    void keyboardReachesEveryTab() {
        Home h;
        HomePage *home = h.openActive(userWithRole("user"));
        QVERIFY(home);
        QWidget *first = home->navigationBar().button(0);
        first->setFocus();
        QVERIFY(first->hasFocus());
        QTest::keyClick(first, Qt::Key_Right);
        QCOMPARE(Home::pageTitle(home), QStringLiteral("Questionnaire"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(Home::pageTitle(home), QStringLiteral("My Account"));
    }
};

QTEST_MAIN(TestHomePage)
#include "test_home_page.moc"
