// The admin panel (dashboard, users, income, expenses) and the payment history against the
// real backend server on a loopback port, seeded through `tolvane-server import`.

#include "app/admin/admin_panel_page.h"
#include "app/admin/admin_widgets.h"
#include "app/admin/dashboard_charts.h"
#include "app/admin/dashboard_page.h"
#include "app/admin/date_range_dialog.h"
#include "app/admin/expenses_page.h"
#include "app/admin/income_page.h"
#include "app/admin/payment_history.h"
#include "app/admin/record_list_view.h"
#include "app/admin/users_page.h"
#include "app/frame/my_app.h"
#include "app/pages/home_page.h"
#include "app/pages/login_page.h"
#include "app/pages/my_account_page.h"
#include "app/startup/routes.h"
#include "app/widgets/form_dialog.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/theme.h"
#include "backend_server.h"
#include "core/admin/admin_store.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/session/credentials.h"
#include "core/session/session.h"
#include "core/store/offdb.h"
#include "fault_proxy.h"
#include "recording_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>

using namespace tolvane;
using tolvane::test::j;

namespace {

// The returned function keeps a reference to the backend, so the server has to outlive whatever
// calls it. The tests therefore declare the backend before the Computer, and since locals go in
// reverse order, the app closes and its last writes are flushed while the server still runs.
std::function<void(Settings &)> against(const test::BackendServer &backend) {
    return [&backend](Settings &s) { s = backend.settings(s); };
}

// The administrator's account on the backend (admin() below) and its session: the backend
// holds it beside the records a test seeds.
QString adminSession(test::BackendServer &backend) {
    // The id 900 and the e-mail must stay the same as in admin(): the app acts as that record
    // locally, while the server knows the account by this sign-up. The session is opened before
    // the role is raised and is the one handed back, so it is used as an administrator's session
    // from then on.
    const QString session =
        backend.signUp(QStringLiteral("admin@example.org"), QStringLiteral("admin-pass"), QStringLiteral("900"));
    // QVERIFY contains a plain return and so cannot be used in a function with a result; qFatal
    // ends the whole run instead. Without the role, the later tests would fail far from the cause.
    if (!backend.makeAdmin(QStringLiteral("admin@example.org"))) qFatal("set-role failed");
    return session;
}

// One running app with its own context, as if on a machine of its own; a test may hold two at once
// to act as two people. Its helpers report trouble by returning nullptr, because the QVERIFY
// family works only in functions without a result, and the test checks the pointer.
struct Computer {
    test::TestContext ctx;
    // Built from ctx.context, so it must come after ctx in the declaration order and be gone
    // before ctx is destroyed. It is a pointer so that the destructor can end the app early and
    // still work with the context.
    std::unique_ptr<MyApp> app;

    // Against `backend`, acting with its administrator's session.
    explicit Computer(test::BackendServer &backend) : Computer(against(backend)) {
        // Runs after the delegated constructor, so the app is already on screen when the account
        // is made. Records seeded before the Computer therefore precede the administrator's
        // account in the users table, and records seeded after it follow; the expected row orders
        // below depend on this.
        ctx.useSession(adminSession(backend));
    }
    // Takes any change to the settings, which lets a test put a fault proxy or a recording server
    // in the way. This form sets no session: a test that needs the administrator's rights on the
    // server calls useSession itself, and one that logs in through the login page leaves it out.
    explicit Computer(const std::function<void(Settings &)> &adjust) : ctx(nullptr, adjust) {
        app = std::make_unique<MyApp>(*ctx.context);
        installRoutes(*app);
        // The width matters to dashboardTotals, which expects two columns of metric cards in this
        // window.
        app->resize(1000, 800);
        app->show();
    }
    // The app goes first, so that no page is left to start new work. Three rounds then follow,
    // each waiting for the local store's pending writes and running the event loop for 10 ms, so
    // that work which surfaces after one flush is caught by the next before the context goes.
    ~Computer() {
        app.reset();
        for (int i = 0; i < 3; ++i) {
            test::await(ctx.context->offdb().flush());
            QTest::qWait(10);
        }
    }
    Db &db() { return ctx.context->db(); }

    // Logs `user` in and opens the home screen's "Admin" tab.
    AdminPanelPage *openAdmin(const Json &user) {
        // The login has to come before the page change, because the home screen loads the current
        // user when it is built. The function gives nullptr when the page shown is not the home
        // screen, when the user does not arrive within five seconds, or when the tab holds
        // something else.
        ctx.login(user);
        app->replaceNamed(QString());
        auto *home = qobject_cast<HomePage *>(app->currentPage());
        if (!home) return nullptr;
        QSignalSpy loaded(home, &HomePage::userLoaded);
        if (!loaded.wait(5000)) return nullptr;
        // Looked up by its label rather than by a fixed number, so tabs may be added or moved
        // without touching the tests.
        home->selectTab(int(home->tabLabels().indexOf(QStringLiteral("Admin"))));
        return qobject_cast<AdminPanelPage *>(home->currentTabPage());
    }
    // Opens tab `index` of the panel and waits for its page's first fetch (and user).
    template <typename Page> Page *openTab(AdminPanelPage *panel, int index) {
        // The indexes in use are 0 for the dashboard, 1 for users, 2 for income and 3 for
        // expenses. Selecting a tab builds its page anew, so a pointer to the page shown before
        // must not be used afterwards. A page of another type than asked for gives nullptr.
        panel->selectTab(index);
        auto *page = qobject_cast<Page *>(panel->currentTabPage());
        if (!page) return nullptr;
        // The list pages report loading through their list, the dashboard through itself. The
        // requires test picks the branch at compile time, and because the type is a template
        // parameter the other branch is not compiled for it. A new page type works here if it has
        // either list() or loading().
        const auto loading = [page] {
            if constexpr (requires { page->list(); })
                return page->list()->loading();
            else
                return page->loading();
        };
        // Loading also ends when the fetch fails, so a page returned from here may be showing an
        // error; listFailureAndRetry counts on that. Only a fetch still running after ten seconds
        // gives nullptr.
        if (!QTest::qWaitFor([&] { return !loading(); }, 10000)) return nullptr;
        // A fixed pause, not a signal: tests that depend on the user's rights still poll mayEdit()
        // after this.
        QTest::qWait(50); // the current user arrives from the local store
        return page;
    }
    // Reads the record back through the database rather than from the page, to show what was
    // really stored. The id is a number here though records carry it as text with leading zeros:
    // expense "00007" is read with 7.
    Json serverRecord(const QString &table, qint64 id) {
        GetArgs args;
        args.id = id;
        return test::await(db().get(table, args));
    }
};

// The user as the app sees it after a login. The username differs from the name on purpose of the
// checks: an expense added by this user is expected to carry "boss", not "Admin".
Json admin() {
    return j("{'id': '900', 'name': 'Admin', 'username': 'boss', 'email': 'admin@example.org', 'role': 'admin'}");
}
// Another person for the app, with id 901 and the given role; the remaining fields, e-mail
// included, stay those of admin(). The id keeps this user apart from the administrator's account,
// 900, which is in the users list.
Json withRole(const char *role) {
    Json u = admin();
    u["id"] = "901";
    u["role"] = role;
    return u;
}

// The visible list rows of a page: their first lines, and the colours of their chips.
QStringList tileTitles(QWidget *page) {
    // Rows come in the order of the widget tree, which the tests compare as the order on screen.
    // Tiles marked "gone" are left out although they are still children of the page. Visibility is
    // asked relative to the page, so this also works for a page that was never shown itself.
    QStringList out;
    for (auto *tile : page->findChildren<QFrame *>(QStringLiteral("recordTile")))
        if (tile->isVisibleTo(page) && !tile->property("gone").toBool())
            if (auto *title = tile->findChild<QLabel *>(QStringLiteral("tileTitle"))) out << title->text();
    return out;
}
// One text per row, with the lines of a subtitle joined by line breaks, such as "fee\nDate: N/A".
// Unlike the titles, it does not look at the "gone" mark, so it suits a list that has settled.
QStringList tileSubtitles(QWidget *page) {
    QStringList out;
    for (auto *tile : page->findChildren<QFrame *>(QStringLiteral("recordTile")))
        if (tile->isVisibleTo(page))
            if (auto *label = tile->findChild<QLabel *>(QStringLiteral("tileSubtitle"))) out << label->text();
    return out;
}
// Gives "text=colour" for the visible chips, for example "Paid=green". The colour is compared with
// chipGreen() alone; whatever differs from it is written as "orange".
QStringList chipColours(QWidget *page) {
    QStringList out;
    for (auto *chip : page->findChildren<QLabel *>(QStringLiteral("statusChip")))
        if (chip->isVisibleTo(page))
            out << chip->text() + u'=' +
                       (chip->property("chipColor").toString() == chipGreen().name() ? "green" : "orange");
    return out;
}
// Goes through QAbstractButton, so push buttons and tool buttons both count. With one "Edit" per
// row, two rows give 2, and a user without rights gives 0.
int visibleButtons(QWidget *page, const QString &name) {
    int n = 0;
    for (auto *b : page->findChildren<QAbstractButton *>())
        if (b->accessibleName() == name && b->isVisibleTo(page)) ++n;
    return n;
}
// An empty result means that no such message is on show, which is how tests assert that a list has
// rows or shows an error in place of the message.
QString emptyText(QWidget *page) {
    for (auto *label : page->findChildren<QLabel *>(QStringLiteral("emptyText")))
        if (label->isVisibleTo(page)) return label->text();
    return {};
}
// Works on any widget, not just dialogs: the login and account pages are searched with it too. The
// match is on the accessible name, so renaming a button for screen readers changes what the tests
// find. Hidden buttons match as well; no match gives nullptr.
QPushButton *dialogButton(QWidget *dialog, const QString &name) {
    for (auto *b : dialog->findChildren<QPushButton *>())
        if (b->accessibleName() == name) return b;
    return nullptr;
}
// Finds single-line fields only. Drop-downs such as "Role" and "Status" are other widgets and are
// looked up with test::named.
QLineEdit *dialogField(QWidget *dialog, const QString &name) {
    for (auto *e : dialog->findChildren<QLineEdit *>())
        if (e->accessibleName() == name) return e;
    return nullptr;
}

// Users with ids from 1000 upwards, so the tenth one is "user 9" with id "1009". Names and e-mails
// are written differently on purpose of the search tests, which must tell a match on one from a
// match on the other.
Json manyUsers(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json u = Json::object();
        u["id"] = std::to_string(1000 + i);
        u["name"] = "user " + std::to_string(i);
        u["email"] = QStringLiteral("user%1@%2.org")
                         .arg(i, 2, 10, QLatin1Char('0'))
                         .arg(i < 11 ? "alpha" : "beta")
                         .toStdString();
        u["role"] = "user";
        list.push_back(u);
    }
    return list;
}

} // namespace

// Qt Test runs the private slots in order, and a slot ending in _data supplies the rows for the
// one it is named after. Tests build their own server and app, so no records pass from one to the
// next; the default locale is shared and has to be left as initTestCase set it.
class TestAdminFlow : public QObject {
    Q_OBJECT
private slots:
    // Expected texts such as "$1,200.00" and "Mar 5, 2024" are in US English, so the machine's own
    // locale must not reach the formatting.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Totals and ring labels: verified income in any letter case, amounts as numbers, texts and
    // exponents; the ring shares 300/100 as 75.0% and 25.0%.
    void dashboardTotals() {
        test::BackendServer backend;
        // Two of these users have no date; they still count in the card and in the chart while it
        // covers "All time".
        backend.seed("users", j("[{'id': '1', 'date': '2024-03-01 10:00:00.000'}, {'id': '2'}, {'id': '3'}]"));
        // Income is 200 (text, "verified") plus 100 (number, "Verified"), which gives 300. The
        // pending 50 and the 40 without a status stay out. On the other side, the expense "1e2" is
        // read as 100.
        backend.seed(
            "transactions",
            j("[{'id': '1', 'amount': '200', 'status': 'verified'}, {'id': '2', 'amount': 100, 'status': 'Verified'},"
              " {'id': '3', 'amount': 50, 'status': 'pending'}, {'id': '4', 'amount': 40}]"));
        backend.seed("expenses", j("[{'id': '1', 'amount': '1e2'}]"));
        Computer pc(backend);
        AdminPanelPage *panel = pc.openAdmin(admin());
        QVERIFY(panel);
        QCOMPARE(panel->tabBar()->count(), 4);
        QCOMPARE(panel->tabBar()->tabText(0), QStringLiteral("Dashboard"));
        // The dashboard is the panel's first tab, so it is there without selecting it and its
        // fetch is already under way.
        auto *dash = qobject_cast<DashboardPage *>(panel->currentTabPage());
        QVERIFY(dash);
        QTRY_VERIFY_WITH_TIMEOUT(!dash->loading(), 10000);
        // The three users seeded and the administrator's own account.
        QCOMPARE(dash->metricValues(), QStringList({"4", "$300.00", "$100.00"}));
        QCOMPARE(dash->metricColumns(), 2); // the window is 1000 px wide
        QCOMPARE(dash->barChart(DashboardPage::UsersChart)->value(), 4.0);
        QCOMPARE(dash->barChart(DashboardPage::IncomeChart)->value(), 300.0);
        // With a single bar, the axis ends at the bar's own value, so the top of the scale is 300
        // here.
        QCOMPARE(dash->barChart(DashboardPage::IncomeChart)->axisTop(), 300.0);
        // Side by side, in money, over the period they cover; axes named.
        QCOMPARE(dash->comparison()->labels(), QStringList({"Income: $300.00", "Expenses: $100.00"}));
        QCOMPARE(dash->comparison()->values(), QList<double>({300.0, 100.0}));
        QCOMPARE(dash->barChart(DashboardPage::UsersChart)->period(), QStringLiteral("All time"));
        QCOMPARE(dash->rangeLine(DashboardPage::IncomeChart), QStringLiteral("All time"));
        // The chart's "No data yet" text has to be absent once there is a value to draw.
        QCOMPARE(dash->barChart(DashboardPage::IncomeChart)->emptyText(), QString());
        // The chart's accessible name is made of its title, period and value, so a screen reader
        // hears the figure. Finding the widget by that name, and getting the very same chart,
        // checks the whole sentence.
        QCOMPARE(test::named<DashboardBarChart>(dash, QStringLiteral("Users, All time: 4"), false),
                 dash->barChart(DashboardPage::UsersChart));
        // One column on a narrow screen.
        DashboardPage narrow(*pc.app);
        // Three empty lists are handed over directly, because only the width matters for this
        // page. The columns are laid out again on a resize: 560 px gives one and 640 px gives two,
        // so the switch lies between them. The checks poll, as the layout follows through the
        // event loop.
        narrow.showData(j("[]"), j("[]"), j("[]"));
        narrow.resize(560, 700);
        narrow.show();
        QTRY_COMPARE(narrow.metricColumns(), 1);
        narrow.resize(640, 700);
        QTRY_COMPARE(narrow.metricColumns(), 2);
    }

    void dashboardOddAmountsAndEmptyTables() {
        test::BackendServer backend;
        backend.seed("transactions", j("[{'id': '1', 'amount': '1200.005', 'status': 'verified'}]"));
        // Of these three only 12.5 adds to the sum: "abc" is not a number and the third record has
        // no amount, so both count as 0 and the card reads $12.50. One bad record must not spoil
        // the total.
        backend.seed("expenses", j("[{'id': '1', 'amount': '12.5'}, {'id': '2', 'amount': 'abc'}, {'id': '3'}]"));
        Computer pc(backend);
        AdminPanelPage *panel = pc.openAdmin(admin());
        QVERIFY(panel);
        auto *dash = qobject_cast<DashboardPage *>(panel->currentTabPage());
        QTRY_VERIFY_WITH_TIMEOUT(dash && !dash->loading(), 10000);
        // No user but the administrator's own account.
        QCOMPARE(dash->metricValues(), QStringList({"1", "$1,200.00", "$12.50"}));
        QCOMPARE(dash->barChart(DashboardPage::UsersChart)->value(), 1.0);
        // The axis follows small values down as well: one user gives a top of 1.
        QCOMPARE(dash->barChart(DashboardPage::UsersChart)->axisTop(), 1.0);
    }

    // A backend that cannot be reached leaves every total at 0 and says so on the console only.
    // A failed load shows no figures (no 0 users, 0 income): the reason and "Retry", which
    // loads again.
    void dashboardFailure() {
        test::BackendServer backend;
        test::FaultProxy link(quint16(backend.port()));
        // Refuses one request for the users and lets the rest through. One table out of three is
        // enough to hold back all the figures, and since the fault is used up, "Retry" reaches the
        // real server.
        link.spoil("users/get/", test::Fault::refuse(500, R"({"error":"database is locked"})"), 1);
        // The order matters: backend.settings() replaces the settings as a whole, so the proxy's
        // address has to be written afterwards or the app would talk to the server directly.
        Computer pc([&](Settings &s) {
            s = backend.settings(s);
            s.databaseUrl = link.baseUrl() + QStringLiteral("/database.php");
        });
        // This Computer was made from a settings function, which leaves the session to the test.
        pc.ctx.useSession(adminSession(backend));
        test::ConsoleCapture console;
        AdminPanelPage *panel = pc.openAdmin(admin());
        QVERIFY(panel);
        auto *dash = qobject_cast<DashboardPage *>(panel->currentTabPage());
        QTRY_VERIFY_WITH_TIMEOUT(dash && !dash->loading(), 10000);
        FailureLine *failure = dash->failureLine();
        QVERIFY(failure->isVisibleTo(dash));
        QVERIFY(failure->text().startsWith(QStringLiteral("Error fetching dashboard data: ")));
        QVERIFY(failure->text().contains(QStringLiteral("database is locked")));
        QCOMPARE(failure->retry()->accessibleName(), QStringLiteral("Retry"));
        // The reason must also be reachable through the accessibility tree, not just drawn on the
        // page.
        QVERIFY(test::findAccessible(dash, failure->text()));
        QVERIFY(dash->metricValues().isEmpty()); // no figures at all, rather than zeros
        // The failure is told on the page itself; no toast or overlay appears over it.
        QCOMPARE(pc.app->overlay().kind(), LoadingOverlay::Kind::None);

        // The spy is created before the click so that a quick answer cannot be missed. After the
        // reload the failure line has to give way to the three cards.
        QSignalSpy loaded(dash, &DashboardPage::dataLoaded);
        failure->retry()->click();
        QVERIFY(loaded.wait(10000));
        QVERIFY(!failure->isVisibleTo(dash));
        QCOMPARE(dash->metricValues().size(), 3);
        QVERIFY(dash->findChild<QWidget *>(QStringLiteral("metricCard"))->isVisibleTo(dash));
    }

    // The users chart's range of 10–12 March counts 09 Mar 10:00 and 12 Mar 23:59, not 09 Mar
    // 00:00 nor 13 Mar 00:00; a user without a date drops out of the chart only. Leaving the
    // tab and coming back fetches again and forgets the range.
    void dashboardRanges() {
        // Last year's March: the dashboard's picker offers the days of the last two years.
        const int year = QDate::currentDate().year() - 1;
        // The records sit around the edges of the range 10 to 12 March. Records 1, 2 and 6 fall
        // inside as the chart counts it; 3 and 4 lie exactly on a midnight outside it, and 5 has
        // no date. Record 6 writes its date with a "T", so both spellings have to be parsed.
        const QString users = QStringLiteral("[{'id': '1', 'date': '%1-03-09 10:00:00.000'},"
                                             " {'id': '2', 'date': '%1-03-12 23:59:00.000'},"
                                             " {'id': '3', 'date': '%1-03-13 00:00:00.000'},"
                                             " {'id': '4', 'date': '%1-03-09 00:00:00.000'}, {'id': '5'},"
                                             " {'id': '6', 'date': '%1-03-10T12:00:00.000'}]")
                                  .arg(year);
        test::BackendServer backend;
        backend.seed("users", j(qPrintable(users)));
        // The date lies in a January, so a March range leaves this payment out whatever the year
        // of the run; the income card must go on counting it.
        backend.seed("transactions",
                     j("[{'id': '1', 'amount': 10, 'status': 'verified', 'date': '2023-01-01 10:00:00.000'}]"));
        Computer pc(backend);
        AdminPanelPage *panel = pc.openAdmin(admin());
        auto *dash = qobject_cast<DashboardPage *>(panel->currentTabPage());
        QTRY_VERIFY_WITH_TIMEOUT(dash && !dash->loading(), 10000);
        // The six seeded and the administrator's own account (made now, outside every range).
        QCOMPARE(dash->barChart(DashboardPage::UsersChart)->value(), 7.0);

        // Through the picker: the calendar button of the first chart card.
        QToolButton *calendar = nullptr;
        // The chart cards have a calendar button each, so the button is told apart by the
        // accessible name that includes the card's title.
        for (auto *b : dash->findChildren<QToolButton *>())
            if (b->accessibleName() == QLatin1String("Total Users date range")) calendar = b;
        QVERIFY(calendar);
        // The picker opens without blocking: click() returns at once and the dialog is then found
        // as a child of the page. A picker run with its own nested loop would stop the test here.
        calendar->click();
        auto *picker = dash->findChild<DateRangeDialog *>();
        QVERIFY(picker);
        QVERIFY(!picker->range()); // nothing preselected
        // Saving is possible only once there is a range; the first day picked below is its start
        // and the second its end.
        QVERIFY(!picker->saveButton()->isEnabled());
        picker->pickDay(QDate(year, 3, 10));
        picker->pickDay(QDate(year, 3, 12));
        picker->saveButton()->click();
        // Seven users become three: records 1, 2 and 6. The administrator's account, created
        // today, is outside last year's March.
        QCOMPARE(dash->barChart(DashboardPage::UsersChart)->value(), 3.0);
        QCOMPARE(dash->rangeLine(DashboardPage::UsersChart), QStringLiteral("Mar 10, %1 - Mar 12, %1").arg(year));
        QCOMPARE(dash->barChart(DashboardPage::UsersChart)->period(),
                 QStringLiteral("Mar 10, %1 - Mar 12, %1").arg(year));
        // The range belongs to the one chart; the income chart keeps its own period.
        QCOMPARE(dash->rangeLine(DashboardPage::IncomeChart), QStringLiteral("All time"));
        QCOMPARE(dash->metricValues().value(0), QStringLiteral("7")); // the cards ignore ranges

        // A range on the income chart changes neither the income card nor the ring.
        dash->setRange(DashboardPage::IncomeChart, {QDate(year, 3, 1), QDate(year, 3, 31)});
        // An empty range shows as 0 in the chart together with "No data yet", while the card and
        // the comparison still hold the 10 of the full list.
        QCOMPARE(dash->barChart(DashboardPage::IncomeChart)->value(), 0.0);
        QCOMPARE(dash->barChart(DashboardPage::IncomeChart)->emptyText(), QStringLiteral("No data yet"));
        QCOMPARE(dash->metricValues().value(1), QStringLiteral("$10.00"));
        QCOMPARE(dash->comparison()->values().value(0), 10.0);

        // Cancelling the picker changes nothing.
        DateRangeDialog *again = dash->pickDateRange([&](DateRange) { QFAIL("no range was chosen"); });
        again->pickDay(QDate(year, 3, 1));
        again->reject();
        QCOMPARE(dash->barChart(DashboardPage::UsersChart)->value(), 3.0);

        // The guarded pointer turns null when the page is deleted, which may happen a little later
        // than the tab change; hence the poll. Waiting for it makes sure that the dashboard looked
        // at next is a new page and not the old one shown again.
        QPointer<DashboardPage> old(dash);
        panel->selectTab(3);
        panel->selectTab(0);
        QTRY_VERIFY(old.isNull());
        dash = qobject_cast<DashboardPage *>(panel->currentTabPage());
        // The new page fetches by itself, and the total of 7 with "All time" shows that neither
        // data nor range was carried over.
        QVERIFY(dash->loading());
        QTRY_VERIFY_WITH_TIMEOUT(!dash->loading(), 10000);
        QCOMPARE(dash->barChart(DashboardPage::UsersChart)->value(), 7.0);
        QCOMPARE(dash->rangeLine(DashboardPage::UsersChart), QStringLiteral("All time"));
    }

    // 25 users: three pages of 10, 10 and 5; the search (trimmed, any case, e-mail only)
    // returns to the first page; 10 matches need no paging row, 11 do.
    void usersPaging() {
        test::BackendServer backend;
        backend.seed("users", manyUsers(24));
        Computer pc(backend);
        AdminPanelPage *panel = pc.openAdmin(admin());
        auto *users = pc.openTab<UsersPage>(panel, 1);
        QVERIFY(users);
        // The 24 seeded and, last, the administrator's own account ("admin").
        QCOMPARE(users->list()->count(), qint64(25));
        PagingRow *paging = users->list()->pagingRow();
        QVERIFY(paging->isVisibleTo(users));
        QCOMPARE(paging->text(), QStringLiteral("Page 1 of 3"));
        QVERIFY(!paging->previous()->isEnabled());
        QVERIFY(paging->next()->isEnabled());
        QCOMPARE(tileTitles(users).size(), 10);
        paging->next()->click();
        QCOMPARE(paging->text(), QStringLiteral("Page 2 of 3"));
        QVERIFY(paging->previous()->isEnabled());
        paging->next()->click();
        QCOMPARE(paging->text(), QStringLiteral("Page 3 of 3"));
        QVERIFY(!paging->next()->isEnabled());
        // The disabled button is not the only guard: nextPage() called directly on the last page
        // has to do nothing as well.
        users->list()->nextPage(); // no further page
        QCOMPARE(users->list()->pageIndex(), 2);
        QCOMPARE(tileTitles(users), QStringList({"user 20", "user 21", "user 22", "user 23", "admin"}));

        // The users list is filtered in memory, so the results are compared right after typing,
        // without waiting for a fetch. The search starts on the last page, which makes the return
        // to page 0 visible.
        QTest::keyClicks(users->list()->searchField(), QStringLiteral("alpha"));
        QCOMPARE(users->list()->pageIndex(), 0);
        // Eleven matches, user00 to user10, are one more than a page holds and so still need two
        // pages.
        QCOMPARE(users->list()->count(), qint64(11));
        QVERIFY(paging->isVisibleTo(users));
        QCOMPARE(paging->text(), QStringLiteral("Page 1 of 2"));
        users->list()->searchField()->setText(QStringLiteral("USER0"));
        // Ten matches, user00 to user09, fill exactly one page, and the paging row disappears.
        QCOMPARE(users->list()->count(), qint64(10));
        QVERIFY(!paging->isVisibleTo(users));
        users->list()->searchField()->setText(QStringLiteral("  User2 "));
        QCOMPARE(tileTitles(users), QStringList({"user 20", "user 21", "user 22", "user 23"}));
        // The space makes the difference: "user 1" is a user's name, while the addresses read
        // "user01@...", so a search over e-mails finds nothing.
        users->list()->searchField()->setText(QStringLiteral("user 1")); // names are not searched
        QCOMPARE(emptyText(users), QStringLiteral("No users found."));
    }

    // Editors may change users, though expensesEditing shows that they may not change expenses.
    // The accountant stands for a role that can look but not edit.
    void usersRights_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("mayEdit");
        QTest::newRow("admin") << "admin" << true;
        QTest::newRow("editor") << "editor" << true;
        QTest::newRow("accountant") << "accountant" << false;
    }
    void usersRights() {
        QFETCH(QString, role);
        QFETCH(bool, mayEdit);
        test::BackendServer backend;
        backend.seed("users", j("[{'id': '5', 'email': 'a@example.org'}]"));
        Computer pc(backend);
        // The panel is opened as the administrator and the role is switched before the tab is
        // selected, because the page reads the current user when it is built. Switching later
        // would test the old role.
        AdminPanelPage *panel = pc.openAdmin(admin());
        // The panel is only reachable by an administrator; the page itself reads the role.
        pc.ctx.login(withRole(role.toUtf8().constData()));
        auto *users = pc.openTab<UsersPage>(panel, 1);
        QVERIFY(users);
        // Polled, since the role reaches the page from the local store after the rows do; the
        // buttons are counted only once it has settled.
        QTRY_COMPARE(users->mayEdit(), mayEdit);
        QCOMPARE(users->addButton()->isEnabled(), mayEdit);
        // The seeded user and the administrator's own account.
        QCOMPARE(visibleButtons(users, QStringLiteral("Edit")), mayEdit ? 2 : 0);
        QCOMPARE(visibleButtons(users, QStringLiteral("Delete")), mayEdit ? 2 : 0);
        // A record without a name or role shows "N/A" for each instead of an empty text, and a
        // known role is shown with a capital letter.
        QCOMPARE(tileTitles(users), QStringList({"N/A", "admin"})); // no name
        QCOMPARE(tileSubtitles(users), QStringList({QStringLiteral("a@example.org \u2022 N/A"),
                                                    QStringLiteral("admin@example.org \u2022 Admin")}));
    }

    // An editor's save writes the lower-cased name and e-mail, "inactive" and "[]", sends no
    // password (the user can still log in), and says "User data saved!".
    void usersEditAndDelete() {
        test::BackendServer backend;
        // The devices are a JSON list kept as text inside the record, hence the doubled escapes.
        // The record starts as "active" with one device so that the values after saving can be
        // seen to have changed.
        Json amina = j("{'id': '4242', 'name': 'Amina', 'email': 'amina@example.org', 'mobile': '615', 'role': 'user',"
                       " 'status': 'active', 'username': 'amina', 'api_key': 'k1',"
                       " 'devices': '[{\\\"id\\\": \\\"4 pc\\\"}]'}");
        // Seeded in hashed form, as the import writes the record directly; this is what lets the
        // later login with "secret-1" succeed.
        amina["password"] = toStd(hashPassword(QStringLiteral("secret-1")));
        backend.seed("users", Json::array({amina}));
        Computer pc(backend);
        AdminPanelPage *panel = pc.openAdmin(admin());
        pc.ctx.login(withRole("editor"));
        auto *users = pc.openTab<UsersPage>(panel, 1);
        QVERIFY(users);
        QTRY_VERIFY(users->mayEdit());

        // The dialog is filled from the record passed in, not from a new read of the server. The
        // refused save further down uses this by passing a record that has since been deleted.
        FormDialog *dialog = users->showUserDialog(amina);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit User"));
        // The key is masked on screen, yet the field still holds its real text, so saving does not
        // lose it.
        QCOMPARE(dialogField(dialog, "API Key")->echoMode(), QLineEdit::Password);
        QCOMPARE(dialogField(dialog, "API Key")->text(), QStringLiteral("k1"));
        dialogField(dialog, "Name")->setText(QStringLiteral("Amina HASSAN"));
        dialogField(dialog, "Email")->setText(QStringLiteral("Amina@Example.org"));
        // Both spies exist before the click. saveFinished comes after a refusal as well as after a
        // success, so the overlay's text has to be checked to know which it was.
        QSignalSpy saved(users, &UsersPage::saveFinished);
        QSignalSpy toasts(&pc.app->overlay(), &LoadingOverlay::presented);
        dialogButton(dialog, "Save")->click();
        // Read without running the event loop in between, so the notice must be up by the time
        // click() returns.
        QCOMPARE(pc.app->overlay().text(), QStringLiteral("Saving user..."));
        QVERIFY(saved.wait(10000));
        QCOMPARE(toasts.last().at(1).toString(), QStringLiteral("User data saved!"));
        QTRY_VERIFY(!dialog->isVisible());
        // Name and e-mail were typed with capitals and have to be in lower case on the server, not
        // merely in the list.
        const Json server = pc.serverRecord("users", 4242);
        QCOMPARE(jsonToText(server["name"]), QStringLiteral("amina hassan"));
        QCOMPARE(jsonToText(server["email"]), QStringLiteral("amina@example.org"));
        QCOMPARE(jsonToText(server["status"]), QStringLiteral("inactive"));
        QVERIFY(server["devices"] == Json("[]"));
        QVERIFY(!server.contains("password")); // the backend keeps it apart, and shows it to nobody
        QTRY_COMPARE(tileTitles(users), QStringList({"amina hassan", "admin"}));

        // The user logs in with the old password.
        {
            // A second app with no administrator's session, so the login rests on the e-mail and
            // password alone. The block closes it before the first app goes on.
            Computer other(against(backend));
            other.app->replaceNamed(QStringLiteral("login-page"));
            auto *login = qobject_cast<LoginPage *>(other.app->currentPage());
            QVERIFY(login);
            for (auto *edit : login->findChildren<QLineEdit *>()) {
                if (edit->accessibleName() == QLatin1String("Email"))
                    edit->setText(QStringLiteral("amina@example.org"));
                if (edit->accessibleName() == QLatin1String("Password")) edit->setText(QStringLiteral("secret-1"));
            }
            dialogButton(login, "Login")->click();
            // Reaching the home page proves that the edit did not overwrite the password with an
            // empty or masked one.
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<HomePage *>(other.app->currentPage()), 10000);
        }

        // A refused save (the record is gone from the server) is an error, and the dialog stays.
        test::await(pc.db().del("users", 4242));
        dialog = users->showUserDialog(amina);
        QSignalSpy savedAgain(users, &UsersPage::saveFinished);
        dialogButton(dialog, "Save")->click();
        QVERIFY(savedAgain.wait(10000));
        QCOMPARE(pc.app->overlay().kind(), LoadingOverlay::Kind::Error);
        QCOMPARE(pc.app->overlay().text(), QStringLiteral("no such record"));
        // An open dialog keeps what the user typed after an error. It is rejected by hand below so
        // that it does not remain beside the next one.
        QVERIFY(dialog->isVisible());
        dialog->reject();

        // Adding: an id the server draws (six digits), the creation time, no password.
        QTRY_VERIFY_WITH_TIMEOUT(!users->list()->loading(), 10000);
        dialog = users->showUserDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add New User"));
        dialogField(dialog, "Name")->setText(QStringLiteral("Hodan"));
        dialogField(dialog, "Email")->setText(QStringLiteral("HODAN@example.org"));
        QSignalSpy added(users, &UsersPage::saveFinished);
        dialogButton(dialog, "Save")->click();
        QVERIFY(added.wait(10000));
        QCOMPARE(pc.app->overlay().text(), QStringLiteral("User data saved!"));
        // Amina is gone by now, which leaves the administrator's account, made first, and the new
        // user at index 1.
        const Json all = test::await(pc.db().get("users"));
        QCOMPARE(all.size(), 2u); // with the administrator's own account
        const Json hodan = all[1];
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(jsonToText(hodan["id"])).hasMatch());
        // The fraction may have three digits or six: milliseconds or microseconds.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$"))
                    .match(jsonToText(hodan["date"]))
                    .hasMatch());
        QCOMPARE(jsonToText(hodan["email"]), QStringLiteral("hodan@example.org"));
        QVERIFY(!hodan.contains("password"));

        // Deleting asks first.
        QTRY_COMPARE_WITH_TIMEOUT(tileTitles(users), QStringList({"admin", "hodan"}), 10000);
        // This call only opens the question; nothing is deleted until its "Delete" button is
        // clicked. The dialog is found by its object name among the page's children.
        users->deleteUser(jsonToText(hodan["id"]), hodan);
        QDialog *confirm = users->findChild<QDialog *>(QStringLiteral("confirmDialog"));
        QVERIFY(confirm);
        QCOMPARE(confirm->windowTitle(), QStringLiteral("Confirm Deletion"));
        QStringList texts;
        for (auto *label : confirm->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("Are you sure you want to delete hodan?")));
        QSignalSpy deleted(users, &UsersPage::deleteFinished);
        dialogButton(confirm, "Delete")->click();
        QVERIFY(deleted.wait(10000));
        QCOMPARE(pc.app->overlay().text(), QStringLiteral("User deleted"));
        // The server is asked first and the list after it, so a row that vanished from the screen
        // alone would not pass.
        QCOMPARE(test::await(pc.db().get("users")).size(), 1u);
        QTRY_COMPARE_WITH_TIMEOUT(tileTitles(users), QStringList({"admin"}), 10000);
    }

    // A new record whose id is taken gets another id; another refusal is an error. (A user's
    // id is the server's to draw: what it drew comes back.)
    void takenIdIsDrawnAgain() {
        test::BackendServer backend;
        backend.seed("expenses", j("[{'id': '12345678', 'name': 'first'}]"));
        Computer pc(backend);
        // The first attempt uses the id in the record, 12345678, which is taken; the function then
        // draws another with the number of digits given as the last argument, here 8, and returns
        // the record as stored.
        const Json posted =
            test::await(postWithFreshId(pc.db(), "expenses", j("{'id': '12345678', 'name': 'second'}"), 8));
        QVERIFY(posted["id"] != Json("12345678"));
        QCOMPARE(jsonToText(posted["id"]).size(), 8);
        // Both records are read back: the one that held the id must be unchanged and the new one
        // must exist under the id returned.
        QCOMPARE(jsonToText(pc.serverRecord("expenses", 12345678)["name"]), QStringLiteral("first"));
        QCOMPARE(jsonToText(pc.serverRecord("expenses", jsonToText(posted["id"]).toLongLong())["name"]),
                 QStringLiteral("second"));
        // The id "x" is refused for a reason other than being taken. Drawing again would hide the
        // real error, so the exception has to reach the caller.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 test::await(postWithFreshId(pc.db(), "expenses", j("{'id': 'x'}"), 8)));
        // No user holds 12345678 here, yet another id comes back: for users the id sent is not
        // used, so a caller must go on with the returned record and not with the one it sent.
        const Json user =
            test::await(postWithFreshId(pc.db(), "users", j("{'id': '12345678', 'name': 'u', 'email': 'u@x.org'}"), 8));
        QVERIFY(user["id"] != Json("12345678"));
        QCOMPARE(jsonToText(pc.serverRecord("users", jsonToText(user["id"]).toLongLong())["name"]),
                 QStringLiteral("u"));
    }

    // A page of verified transactions searched on the page by name or id, then by date too;
    // "Clear Filters" shows the whole page again on the same page index.
    void incomeSearchDatesAndPaging() {
        test::BackendServer backend;
        Json list = Json::array();
        // Twelve verified payments make pages of ten and two. Payer 0 is "Abdi" with the amount as
        // text, and payer 1 has "12ab" as user id, so a search for "ab" can match by name and by
        // id. Payments 0 to 5 are from March, 6 to 11 from April.
        for (int i = 0; i < 12; ++i) {
            Json t = Json::object();
            t["id"] = std::to_string(100 + i);
            t["userName"] = i == 0 ? "Abdi" : "Payer " + std::to_string(i);
            t["userId"] = i == 1 ? "12ab" : std::to_string(i);
            t["amount"] = i == 0 ? Json("25") : Json(10 + i);
            t["details"] = "fee";
            t["status"] = "verified";
            t["date"] = i < 6 ? "2024-03-05 10:00:00.000" : "2024-04-05 10:00:00.000";
            list.push_back(t);
        }
        // Payment 3 loses its date. It shows "N/A" and drops out as soon as a date range is set.
        list[3]["date"] = "";
        list.push_back(j("{'id': '200', 'userName': 'Pending Abdi', 'status': 'PENDING', 'amount': 5}"));
        backend.seed("transactions", list);
        Computer pc(backend);
        AdminPanelPage *panel = pc.openAdmin(admin());
        auto *income = pc.openTab<IncomePage>(panel, 2);
        QVERIFY(income);
        // Thirteen records are seeded, but the pending one is not counted, so the paging is built
        // on twelve.
        QCOMPARE(income->list()->count(), qint64(12)); // from the server's count
        QCOMPARE(income->list()->pagingRow()->text(), QStringLiteral("Page 1 of 2"));
        QCOMPARE(tileTitles(income).value(0), QStringLiteral("Abdi \u2022 $25.00"));
        QVERIFY(tileSubtitles(income).contains(QStringLiteral("fee\nDate: N/A")));
        QCOMPARE(chipColours(income).value(0), QStringLiteral("Verified=green"));

        income->list()->searchField()->setText(QStringLiteral("ab"));
        // "Abdi" matches by name and "Payer 1" by the id "12ab". The pending "Abdi" is not among
        // the rows fetched and cannot turn up here.
        QCOMPARE(tileTitles(income), QStringList({"Abdi \u2022 $25.00", "Payer 1 \u2022 $11.00"}));
        income->list()->setDateRange({QDate(2024, 3, 1), QDate(2024, 3, 31)});
        income->list()->searchField()->setText(QStringLiteral("payer"));
        // Name and date have to match together. Of the March payments 0 to 5, number 0 is not a
        // "payer" and number 3 has no date, which leaves 1, 2, 4 and 5.
        QCOMPARE(tileTitles(income), QStringList({"Payer 1 \u2022 $11.00", "Payer 2 \u2022 $12.00",
                                                  "Payer 4 \u2022 $14.00", "Payer 5 \u2022 $15.00"}));
        QCOMPARE(income->list()->dateLine(), QStringLiteral("Filtered by date: Mar 1, 2024 - Mar 31, 2024"));

        // The filters survive a page change.
        QSignalSpy fetched(income->list(), &RecordListView::fetchFinished);
        // Unlike the filters, a page change asks the server, so the test waits for the fetch. The
        // second page holds payments 10 and 11, both from April, and the March filter hides them:
        // the page is empty though the server delivered two rows.
        income->list()->pagingRow()->next()->click();
        QVERIFY(fetched.wait(10000));
        QCOMPARE(income->list()->pageIndex(), 1);
        QCOMPARE(income->list()->searchField()->text(), QStringLiteral("payer"));
        QCOMPARE(emptyText(income), QStringLiteral("No income records found.")); // April only there
        QVERIFY(!income->list()->pagingRow()->next()->isEnabled());

        income->list()->clearFilters();
        QCOMPARE(income->list()->searchField()->text(), QString());
        QCOMPARE(income->list()->dateLine(), QString());
        // Removing the filters brings back the two rows of the second page without going to the
        // first.
        QCOMPARE(tileTitles(income).size(), 2);
        QCOMPARE(income->list()->pageIndex(), 1);
    }

    // The income list asks the server for exactly "verified", so "VERIFIED" is not found, whereas
    // the dashboard accepts any letter case. An empty list shows its message and no paging row.
    void incomeWithoutRecords() {
        test::BackendServer backend;
        backend.seed("transactions",
                     j("[{'id': '1', 'status': 'VERIFIED', 'amount': 3}]")); // not "verified" on the server
        Computer pc(backend);
        auto *income = pc.openTab<IncomePage>(pc.openAdmin(admin()), 2);
        QVERIFY(income);
        QCOMPARE(emptyText(income), QStringLiteral("No income records found."));
        QVERIFY(!income->list()->pagingRow()->isVisibleTo(income));
    }

    // The server does the search (sent lower-cased) and the date range; the count drives the
    // paging; a burst of keystrokes ends with the results of the last text.
    void expensesSearchAndDates() {
        test::BackendServer backend;
        Json list = Json::array();
        // Records 0 to 10 are "Car wash" and 11 to 13 "Rent". By date, 0 to 2 fall on 1 March at
        // midnight, 3 and 4 on 31 March at 23:59, and the rest on 1 April at midnight, so the
        // range 1 to 31 March holds five and both of its edges are tested.
        for (int i = 0; i < 14; ++i) {
            Json x = Json::object();
            x["id"] = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')).toStdString();
            x["name"] = i < 11 ? "Car wash " + std::to_string(i) : "Rent " + std::to_string(i);
            x["details"] = "monthly";
            // With a comma the amount is not read as a number, so the list shows it as it stands,
            // without a dollar sign or rounding.
            x["amount"] = "12,50";
            x["status"] = i == 0 ? "PAID" : i == 1 ? "paid" : "PENDING";
            x["date"] = i < 3   ? "2024-03-01T00:00:00.000"
                        : i < 5 ? "2024-03-31T23:59:00.000"
                                : "2024-04-01T00:00:00.000";
            x["userName"] = "amina";
            x["userId"] = "4242";
            list.push_back(x);
        }
        backend.seed("expenses", list);
        Computer pc(backend);
        auto *expenses = pc.openTab<ExpensesPage>(pc.openAdmin(admin()), 3);
        QVERIFY(expenses);
        QCOMPARE(expenses->list()->count(), qint64(14));
        QCOMPARE(expenses->list()->pagingRow()->text(), QStringLiteral("Page 1 of 2"));
        QCOMPARE(tileTitles(expenses).value(0), QStringLiteral("Car wash 0 \u2022 12,50"));
        QCOMPARE(tileSubtitles(expenses).value(0), QStringLiteral("monthly\nDate: Mar 1, 2024\nBy: amina"));
        // The status text is shown in one form, but the colour goes by the exact stored value:
        // "PAID" is green, while "paid" reads "Paid" too and is orange.
        QCOMPARE(chipColours(expenses).mid(0, 3), QStringList({"Paid=green", "Paid=orange", "Pending=orange"}));
        // The rows end above the floating button, with the paging row beside it or without one.
        auto rowsClearOfButton = [expenses] {
            // Only the list's direct child is wanted, since a nested stack could match as well.
            // Positions are compared in screen coordinates because the two widgets have different
            // parents: the rows' lower edge must not lie below the button's upper edge.
            auto *rows = expenses->list()->findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly);
            const QAbstractButton *add = expenses->addButton();
            return rows->isVisible() && add->isVisible() &&
                   rows->mapToGlobal(QPoint(0, rows->height())).y() <= add->mapToGlobal(QPoint(0, 0)).y();
        };
        QTRY_VERIFY(rowsClearOfButton());

        QSignalSpy fetched(expenses->list(), &RecordListView::fetchFinished);
        // Typed key by key, so several searches may overlap. The extra 100 ms after loading gives
        // a late answer the chance to arrive and spoil the result if it were accepted.
        QTest::keyClicks(expenses->list()->searchField(), QStringLiteral("Car"));
        QTRY_VERIFY_WITH_TIMEOUT(!expenses->list()->loading(), 10000);
        QTest::qWait(100);
        QCOMPARE(expenses->list()->searchField()->text(), QStringLiteral("Car"));
        QCOMPARE(expenses->list()->count(), qint64(11));
        QCOMPARE(tileTitles(expenses).size(), 10);
        // The second page has to belong to the search as well: of eleven matches, only "Car wash
        // 10" is left for it.
        expenses->list()->pagingRow()->next()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!expenses->list()->loading(), 10000);
        QCOMPARE(tileTitles(expenses), QStringList({"Car wash 10 \u2022 12,50"}));

        expenses->list()->setDateRange({QDate(2024, 3, 1), QDate(2024, 3, 31)});
        // Checked before the fetch has ended: the return to the first page happens at once,
        // because page two of the old result may not exist in the new one.
        QCOMPARE(expenses->list()->pageIndex(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!expenses->list()->loading(), 10000);
        QCOMPARE(expenses->list()->dateLine(), QStringLiteral("Date filter: Mar 1, 2024 - Mar 31, 2024"));
        // The search for "Car" is still active and all five March records match it, so the date
        // range alone sets the number. Five rows fit one page, so the paging row goes, and the
        // rows must still stop above the button.
        QCOMPARE(tileTitles(expenses).size(), 5); // the whole last day counts
        QVERIFY(!expenses->list()->pagingRow()->isVisibleTo(expenses));
        QTRY_VERIFY(rowsClearOfButton());

        expenses->list()->clearFilters();
        QTRY_VERIFY_WITH_TIMEOUT(!expenses->list()->loading(), 10000);
        QCOMPARE(expenses->list()->searchField()->text(), QString());
        QCOMPARE(expenses->list()->count(), qint64(14));
        QCOMPARE(expenses->list()->dateLine(), QString());

        // Three changes without returning to the event loop, so their fetches can be under way
        // together. "r" also matches "Car wash"; if its answer came last and were taken, the list
        // would show the wrong rows under the text "ren".
        expenses->list()->searchField()->setText(QStringLiteral("r"));
        expenses->list()->searchField()->setText(QStringLiteral("re"));
        expenses->list()->searchField()->setText(QStringLiteral("ren"));
        QTRY_VERIFY_WITH_TIMEOUT(!expenses->list()->loading(), 10000);
        QTest::qWait(200); // any late reply of an older fetch would land now
        QCOMPARE(tileTitles(expenses),
                 QStringList({"Rent 11 \u2022 12,50", "Rent 12 \u2022 12,50", "Rent 13 \u2022 12,50"}));
    }

    // Adding records the adding user; editing keeps the adder, deleting removes at once;
    // a role without rights sees no edit controls.
    // Role and an expense's status are chosen from the values the system knows, shown in one
    // display form and stored as before; a value stored before the list was fixed stays a
    // choice of its own, so that opening and saving a record never changes it.
    void knownValuesAreChosen_data() {
        // The "shown" column holds the texts in the drop-down, "chosen" the value that saving
        // would store: "User" on screen stands for "user". New records start with the first entry.
        // Comparison with the known values is exact, so "paid" is not "PAID" and is added at the
        // end as it was stored.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("stored"); // empty: a new record
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("new user") << "user"
                                  << "" << QStringList{"User", "Agent", "Admin"} << "user";
        QTest::newRow("agent") << "user"
                               << "agent" << QStringList{"User", "Agent", "Admin"} << "agent";
        QTest::newRow("older role kept") << "user"
                                         << "Supervisor" << QStringList{"User", "Agent", "Admin", "Supervisor"}
                                         << "Supervisor";
        QTest::newRow("new expense") << "expense"
                                     << "" << QStringList{"Pending", "Paid"} << "PENDING";
        QTest::newRow("paid expense") << "expense"
                                      << "PAID" << QStringList{"Pending", "Paid"} << "PAID";
        QTest::newRow("older status kept") << "expense"
                                           << "paid" << QStringList{"Pending", "Paid", "paid"} << "paid";
    }
    void knownValuesAreChosen() {
        QFETCH(QString, dialog);
        QFETCH(QString, stored);
        QFETCH(QStringList, shown);
        QFETCH(QString, chosen);
        test::BackendServer backend;
        Computer pc(backend);
        AdminPanelPage *panel = pc.openAdmin(admin());
        const bool user = dialog == QLatin1String("user");
        // An empty "stored" leaves the record unset, which makes the dialog one for a new entry.
        // Otherwise the record needs no counterpart on the server, as the dialog is rejected at
        // the end and nothing is saved.
        std::optional<Json> record;
        if (!stored.isEmpty()) record = j("{'id': '5', 'name': 'Someone'}");
        if (record) (*record)[user ? "role" : "status"] = toStd(stored);
        FormDialog *form = nullptr;
        if (user) {
            auto *page = pc.openTab<UsersPage>(panel, 1);
            QVERIFY(page);
            form = page->showUserDialog(record);
        } else {
            auto *page = pc.openTab<ExpensesPage>(panel, 3);
            QVERIFY(page);
            form = page->showExpenseDialog(record);
        }
        const QString label = user ? QStringLiteral("Role") : QStringLiteral("Status");
        auto *box = test::named<QComboBox>(form, label, false);
        QVERIFY2(box, "the known values are a drop-down, named as its label");
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items, shown);
        // fieldText() gives the stored value and not the text on screen, which is why "PENDING" is
        // expected where the list shows "Pending".
        QCOMPARE(form->fieldText(label), chosen);
        form->reject();
    }

    // The date picker dims the neighbouring months' days and takes the weekend from the locale.
    void datePickerDays_data() {
        // Weekends differ by country: Saturday and Sunday in one row, Friday and Saturday in the
        // other.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QList<int>>("weekend");
        QTest::newRow("United States") << "en_US" << QList<int>{Qt::Saturday, Qt::Sunday};
        QTest::newRow("Saudi Arabia") << "ar_SA" << QList<int>{Qt::Friday, Qt::Saturday};
    }
    void datePickerDays() {
        QFETCH(QString, locale);
        QFETCH(QList<int>, weekend);
        // The picker takes the weekend from the default locale while it is built. The US locale is
        // put back right after that and before the first check, since a failing check returns from
        // the function and would leave the wrong locale to the tests that follow.
        QLocale::setDefault(QLocale(locale));
        DateRangeDialog picker({QDate(2026, 1, 1), QDate(2026, 12, 31)}, nullptr);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto *month = test::named<QCalendarWidget>(&picker, QStringLiteral("First month"), false);
        QVERIFY(month);
        // All seven days are compared, so a weekday wrongly marked in the error colour fails just
        // as a missed weekend day does.
        for (int d = Qt::Monday; d <= Qt::Sunday; ++d)
            QCOMPARE(month->weekdayTextFormat(Qt::DayOfWeek(d)).foreground().color() == appColors().error,
                     weekend.contains(d));
        // Changing the month has to move the dimming along. For June 2026 the days tested lie on
        // both sides of it, while the first and last of June must keep their normal colour.
        month->setCurrentPage(2026, 6);
        for (const QDate day : {QDate(2026, 5, 31), QDate(2026, 7, 1), QDate(2026, 7, 5)})
            QCOMPARE(month->dateTextFormat(day).foreground().color(), appColors().outline);
        for (const QDate day : {QDate(2026, 6, 1), QDate(2026, 6, 30)})
            QVERIFY(month->dateTextFormat(day).foreground().color() != appColors().outline);
    }

    void expensesEditing() {
        test::BackendServer backend;
        backend.seed("expenses",
                     j("[{'id': '00007', 'name': 'Fuel', 'details': 'car', 'amount': '30', 'status': 'PENDING',"
                       " 'date': '2024-03-02T10:00:00.000', 'userName': 'other', 'userId': '77'}]"));
        Computer pc(backend);
        auto *expenses = pc.openTab<ExpensesPage>(pc.openAdmin(admin()), 3);
        QVERIFY(expenses);
        QTRY_VERIFY(expenses->mayEdit());
        QVERIFY(expenses->addButton()->isEnabled());

        FormDialog *dialog = expenses->showExpenseDialog();
        // A new expense starts as "PENDING" without the user choosing it.
        QCOMPARE(dialog->fieldText(QStringLiteral("Status")), QStringLiteral("PENDING"));
        dialogField(dialog, "Name")->setText(QStringLiteral("Paper"));
        // The amount is free text: a word is accepted and stored as typed, which the check on the
        // server's record confirms.
        dialogField(dialog, "Amount")->setText(QStringLiteral("twelve"));
        QSignalSpy saved(expenses, &ExpensesPage::saveFinished);
        dialogButton(dialog, "Save")->click();
        QVERIFY(saved.wait(10000));
        QTRY_VERIFY(!dialog->isVisible());
        Json all = test::await(pc.db().get("expenses"));
        QCOMPARE(all.size(), 2u);
        // The record is picked by its name, so the test does not depend on the order in which the
        // server lists the two.
        Json paper = all[0]["name"] == Json("Paper") ? all[0] : all[1];
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{5}$")).match(jsonToText(paper["id"])).hasMatch());
        QCOMPARE(jsonToText(paper["amount"]), QStringLiteral("twelve"));
        // The adder is the user logged in to the app: the username "boss" and the id 900 from
        // admin().
        QCOMPARE(jsonToText(paper["userName"]), QStringLiteral("boss"));
        QCOMPARE(jsonToText(paper["userId"]), QStringLiteral("900"));
        QVERIFY(jsonToText(paper["date"]).contains(u'T'));

        QTRY_VERIFY_WITH_TIMEOUT(!expenses->list()->loading(), 10000);
        // The record passed in lacks the adder's name. That the server still says "other"
        // afterwards shows that an edit leaves that field alone instead of clearing it or writing
        // the editor's name.
        Json fuel = j("{'id': '00007', 'name': 'Fuel', 'details': 'car', 'amount': '30', 'status': 'PENDING'}");
        dialog = expenses->showExpenseDialog(fuel);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Expense"));
        auto *status = test::named<QComboBox>(dialog, QStringLiteral("Status"), false);
        QVERIFY(status);
        // Selected through the stored value, because the text on screen is "Paid" and not "PAID".
        status->setCurrentIndex(status->findData(QStringLiteral("PAID")));
        QSignalSpy edited(expenses, &ExpensesPage::saveFinished);
        dialogButton(dialog, "Save")->click();
        QVERIFY(edited.wait(10000));
        const Json server = pc.serverRecord("expenses", 7);
        QCOMPARE(jsonToText(server["status"]), QStringLiteral("PAID"));
        QCOMPARE(jsonToText(server["userName"]), QStringLiteral("other"));
        // An edit replaces the date, so the original time of the expense is not kept.
        QVERIFY(jsonToText(server["date"]) != QStringLiteral("2024-03-02T10:00:00.000"));

        // A failed delete says why; a delete removes the record at once.
        QTRY_VERIFY_WITH_TIMEOUT(!expenses->list()->loading(), 10000);
        // One spy serves both deletes, as wait() waits for the next signal. The id 99999 does not
        // exist, and deleteFinished comes for that failure too, so the overlay's kind tells the
        // outcomes apart. No question is asked here, unlike for users.
        QSignalSpy deleted(expenses, &ExpensesPage::deleteFinished);
        expenses->deleteExpense(QStringLiteral("99999"));
        QVERIFY(deleted.wait(10000));
        QCOMPARE(pc.app->overlay().kind(), LoadingOverlay::Kind::Error);
        expenses->deleteExpense(QStringLiteral("00007"));
        QVERIFY(deleted.wait(10000));
        QCOMPARE(test::await(pc.db().get("expenses")).size(), 1u);

        // An editor has no rights here.
        pc.ctx.login(withRole("editor"));
        AdminPanelPage *panel = qobject_cast<AdminPanelPage *>(expenses->parentWidget());
        QVERIFY(panel);
        panel->selectTab(0);
        auto *again = pc.openTab<ExpensesPage>(panel, 3);
        QVERIFY(again);
        // A plain wait instead of a poll: the page has no rights before the user arrives either,
        // so polling for "no rights" could succeed too early.
        QTest::qWait(100);
        QVERIFY(!again->mayEdit());
        QVERIFY(!again->addButton()->isEnabled());
        QCOMPARE(visibleButtons(again, QStringLiteral("Edit")), 0);
        QCOMPARE(visibleButtons(again, QStringLiteral("Delete")), 0);
    }

    // The edit request carries the five fields only.
    void expenseEditBody() {
        test::RecordingServer recorder;
        // There is no real backend here, just a server that notes the requests, so the test can
        // look at what goes over the wire. The page is built directly on the app, without the
        // panel.
        Computer pc([&recorder](Settings &s) { s.databaseUrl = recorder.baseUrl() + QStringLiteral("/database.php"); });
        pc.ctx.login(admin());
        ExpensesPage page(*pc.app);
        QTRY_VERIFY_WITH_TIMEOUT(page.mayEdit() && !page.list()->loading(), 10000);
        // The very first request must be the plain list: ten rows from the start, with no search
        // or dates in it.
        const QByteArray firstQuery = recorder.requests().value(0).target;
        QVERIFY(firstQuery.contains("path=expenses/get/&limit=10&offset=0"));
        page.list()->searchField()->setText(QStringLiteral("Car"));
        QTRY_VERIFY_WITH_TIMEOUT(!page.list()->loading(), 10000);
        page.list()->setDateRange({QDate(2024, 3, 1), QDate(2024, 3, 31)});
        QTRY_VERIFY_WITH_TIMEOUT(!page.list()->loading(), 10000);
        // Filters other requests out, so that the last entry is the last list request. It must
        // combine both filters and begin at offset 0 again.
        QByteArrayList gets;
        for (const auto &r : recorder.requests())
            if (r.target.contains("/get/")) gets << r.target;
        // The search is sent in lower case. The end of the range goes out as midnight at the start
        // of 31 March, although that whole day is meant to count, as expensesSearchAndDates shows
        // against the real server.
        QVERIFY(gets.last().contains(
            "search=car&startDate=2024-03-01T00%3A00%3A00.000&endDate=2024-03-31T00%3A00%3A00.000&limit=10&offset=0"));

        FormDialog *dialog = page.showExpenseDialog(
            j("{'id': '00042', 'name': 'Fuel', 'amount': '5', 'status': 'PAID', 'userName': 'x', 'userId': '1'}"));
        QSignalSpy saved(&page, &ExpensesPage::saveFinished);
        dialogButton(dialog, "Save")->click();
        QVERIFY(saved.wait(10000));
        // The id "00042" goes into the address as the number 42, without its zeros.
        const auto put = std::find_if(recorder.requests().begin(), recorder.requests().end(),
                                      [](const auto &r) { return r.target.contains("/put/42"); });
        QVERIFY(put != recorder.requests().end());
        QStringList keys;
        const Json body = parseJson(QString::fromUtf8(put->body));
        for (const auto &[key, value] : body.items())
            keys << QString::fromStdString(key);
        // The order is compared along with the names. userName and userId are in the record but
        // not in the request, which is how the adder stays untouched; "details" is sent even
        // though the record has none.
        QCOMPARE(keys, QStringList({"name", "details", "amount", "status", "date"}));

        // The list loads again after the save: the page stays until that load has ended, so
        // no request is left half-way when the test's computer goes.
        QTRY_VERIFY_WITH_TIMEOUT(!page.list()->loading(), 10000);
    }

    // A list whose load is refused says why, with a "Retry" that loads it, in place of an
    // empty list; a refused "Next" keeps the page on show and its rows, and its "Retry" moves on.
    void listFailureAndRetry() {
        test::BackendServer backend;
        Json list = Json::array();
        // Eleven records: a full page and one row on a second page, which the later steps need for
        // "Next" and for deleting the last row.
        for (int i = 0; i < 11; ++i) {
            Json x = Json::object();
            x["id"] = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')).toStdString();
            x["name"] = "Item " + std::to_string(i);
            x["amount"] = "1";
            list.push_back(x);
        }
        backend.seed("expenses", list);
        test::FaultProxy link(quint16(backend.port()));
        const test::Fault locked = test::Fault::refuse(500, R"({"error":"database is locked"})");
        Computer pc([&](Settings &s) {
            s = backend.settings(s);
            s.databaseUrl = link.baseUrl() + QStringLiteral("/database.php");
        });
        pc.ctx.useSession(adminSession(backend));
        AdminPanelPage *panel = pc.openAdmin(admin());
        QVERIFY(panel);
        auto *dash = qobject_cast<DashboardPage *>(panel->currentTabPage());
        QTRY_VERIFY_WITH_TIMEOUT(dash && !dash->loading(), 10000); // the dashboard reads the expenses too
        // Set only after the dashboard has finished. It reads the same table, and the single fault
        // would otherwise be spent on its request instead of on the list's.
        link.spoil("expenses/get/", locked, 1);
        auto *expenses = pc.openTab<ExpensesPage>(panel, 3);
        QVERIFY(expenses);
        FailureLine *failure = expenses->list()->failureLine();
        QVERIFY(failure->isVisibleTo(expenses));
        QVERIFY(failure->text().startsWith(QStringLiteral("Could not load the expenses: ")));
        QVERIFY(failure->text().contains(QStringLiteral("database is locked")));
        QCOMPARE(failure->retry()->accessibleName(), QStringLiteral("Retry"));
        // A failed load must not look like an empty table, so the "nothing found" message stays
        // hidden while the reason is shown.
        QCOMPARE(emptyText(expenses), QString()); // not "No expenses found."
        QVERIFY(tileTitles(expenses).isEmpty());

        // The same spy is used for the later fetches too; wait() returns on the next one each
        // time.
        QSignalSpy fetched(expenses->list(), &RecordListView::fetchFinished);
        failure->retry()->click();
        QVERIFY(fetched.wait(10000));
        QVERIFY(!failure->isVisibleTo(expenses));
        QCOMPARE(tileTitles(expenses).size(), 10);
        QCOMPARE(expenses->list()->pagingRow()->text(), QStringLiteral("Page 1 of 2"));

        // The fault hits the request for the second page. The page number moves only once the rows
        // have arrived, so index, rows and "Page 1 of 2" stay together.
        link.spoil("expenses/get/", locked, 1);
        expenses->list()->pagingRow()->next()->click();
        QVERIFY(fetched.wait(10000));
        QVERIFY(failure->isVisibleTo(expenses));
        QCOMPARE(expenses->list()->pageIndex(), 0);
        QCOMPARE(tileTitles(expenses).size(), 10);
        QCOMPARE(expenses->list()->pagingRow()->text(), QStringLiteral("Page 1 of 2"));
        // "Retry" repeats the request that failed, the second page, and not the load of the page
        // on show.
        failure->retry()->click();
        QVERIFY(fetched.wait(10000));
        QVERIFY(!failure->isVisibleTo(expenses));
        QCOMPARE(expenses->list()->pageIndex(), 1);
        QCOMPARE(tileTitles(expenses), QStringList({"Item 10 \u2022 $1.00"}));

        // The last row of the last page deleted: the list steps back to the page before.
        QSignalSpy deleted(expenses, &ExpensesPage::deleteFinished);
        // Record "00010" is the only row of page two. After the delete ten records remain, which
        // fill one page, so index 1 no longer exists.
        expenses->deleteExpense(QStringLiteral("00010"));
        QVERIFY(deleted.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!expenses->list()->loading(), 10000);
        QCOMPARE(expenses->list()->pageIndex(), 0);
        QCOMPARE(tileTitles(expenses).size(), 10);
    }

    // The users list pages on the screen: deleting the one row of the last page shows the page
    // before it, not an empty page.
    void usersDeleteLastRowStepsBack() {
        test::BackendServer backend;
        Computer pc(backend); // the administrator's own account comes first
        // Seeded after the administrator's account exists, so that account takes the first row and
        // "user 9" (id 1009) is the eleventh, alone on the second page. The page fetches only when
        // its tab is opened, so the late seeding is still seen.
        backend.seed("users", manyUsers(10));
        auto *users = pc.openTab<UsersPage>(pc.openAdmin(admin()), 1);
        QVERIFY(users);
        QTRY_VERIFY(users->mayEdit());
        users->list()->pagingRow()->next()->click();
        QCOMPARE(users->list()->pageIndex(), 1);
        QCOMPARE(tileTitles(users), QStringList({"user 9"}));
        // The row's record goes along with the id, because the question names the user to be
        // deleted.
        users->deleteUser(QStringLiteral("1009"), users->list()->shownRows()[0]);
        auto *confirm = users->findChild<QDialog *>(QStringLiteral("confirmDialog"));
        QVERIFY(confirm);
        QSignalSpy deleted(users, &UsersPage::deleteFinished);
        dialogButton(confirm, "Delete")->click();
        QVERIFY(deleted.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!users->list()->loading(), 10000);
        QCOMPARE(users->list()->pageIndex(), 0);
        QCOMPARE(tileTitles(users).size(), 10);
        QCOMPARE(emptyText(users), QString());
    }

    // Opened from the account screen: the user's own transactions, green only for APPROVED,
    // "N/A" for a date that does not parse, which a date range hides.
    void paymentHistory() {
        test::BackendServer backend;
        // The third payment belongs to user 77 and must not appear for 4242. The date "soon"
        // cannot be parsed, and its "verified" status is there to show the different colour rule
        // of this page.
        backend.seed(
            "transactions",
            j("[{'id': '1', 'userId': '4242', 'userName': 'Amina', 'amount': 20, 'details': 'March fee', 'status': "
              "'APPROVED',"
              " 'date': '2024-03-05 10:00:00.000'},"
              " {'id': '2', 'userId': '4242', 'userName': 'Amina', 'amount': '15.5', 'details': 'April fee',"
              " 'status': 'verified', 'date': 'soon'},"
              " {'id': '3', 'userId': '77', 'userName': 'Other', 'amount': 99, 'status': 'APPROVED'}]"));
        Computer pc(backend);
        // Logged in before the home screen is opened, since the history follows the current user's
        // id, 4242.
        pc.ctx.login(j("{'id': '4242', 'name': 'Amina', 'role': 'user'}"));
        pc.app->replaceNamed(QString());
        auto *home = qobject_cast<HomePage *>(pc.app->currentPage());
        QSignalSpy loaded(home, &HomePage::userLoaded);
        QVERIFY(loaded.wait(5000));
        home->selectTab(int(home->tabLabels().indexOf(QStringLiteral("Account"))));
        auto *account = qobject_cast<MyAccountPage *>(home->currentTabPage());
        QVERIFY(account);
        dialogButton(account, "Payment History")->click();
        auto *history = qobject_cast<PaymentHistory *>(pc.app->currentPage());
        QVERIFY(history);
        QTRY_VERIFY_WITH_TIMEOUT(!history->list()->loading(), 10000);
        QCOMPARE(tileTitles(history), QStringList({"Amina \u2022 $20.00", "Amina \u2022 $15.50"}));
        QCOMPARE(tileSubtitles(history), QStringList({"March fee\nDate: Mar 5, 2024", "April fee\nDate: N/A"}));
        // The rule differs from the income page: there "verified" is green, here only "APPROVED"
        // is and "verified" comes out orange.
        QCOMPARE(chipColours(history), QStringList({"Approved=green", "Verified=orange"}));

        history->list()->setDateRange({QDate(2024, 3, 1), QDate(2024, 3, 31)});
        // The payment dated "soon" cannot be placed in a range, so it is hidden rather than kept.
        QCOMPARE(tileTitles(history), QStringList({"Amina \u2022 $20.00"}));
        history->list()->setDateRange({QDate(2025, 1, 1), QDate(2025, 1, 2)});
        QCOMPARE(emptyText(history), QStringLiteral("No payment records found."));
        QCOMPARE(history->list()->dateLine(), QStringLiteral("Filtered by date: Jan 1, 2025 - Jan 2, 2025"));
        // The filter is removed through the button that the user sees, found by its accessible
        // name, and the undated payment comes back with it.
        for (auto *b : history->findChildren<QToolButton *>())
            if (b->accessibleName() == QLatin1String("Clear Filters")) b->click();
        QCOMPARE(tileTitles(history).size(), 2);
        QCOMPARE(history->list()->dateLine(), QString());
        for (auto *b : history->findChildren<QToolButton *>())
            if (b->accessibleName() == QLatin1String("Back")) b->click();
        // "Back" returns to the very same home page object, so the page under the history was kept
        // and not built again.
        QCOMPARE(pc.app->currentPage(), home);
    }

    void paymentHistoryEmpty() {
        test::BackendServer backend;
        Computer pc(backend);
        pc.ctx.login(j("{'id': '5', 'name': 'New', 'role': 'user'}"));
        // The page is never shown itself; emptyText() still works because it asks for visibility
        // relative to the page. Declared after the Computer, the page is destroyed before the app
        // it refers to.
        PaymentHistory history(*pc.app);
        QTRY_VERIFY_WITH_TIMEOUT(!history.list()->loading(), 10000);
        QCOMPARE(emptyText(&history), QStringLiteral("No payment records found."));
        QCOMPARE(history.list()->dateLine(), QString());
    }
};

// Supplies main() with the QApplication that the widgets need and runs the class's slots. The moc
// include after it is required because a class with Q_OBJECT is defined in a .cpp file; without it
// the class's meta-object code would be missing at link time.
QTEST_MAIN(TestAdminFlow)
#include "test_admin_flow.moc"
