// The administration workflows without a window, against the real backend server behind a
// relay that refuses or cuts chosen replies. A refusal reaches the user as a failure in the
// screen's words and leaves the server's records as they were; a second start while a run
// is under way is refused and writes nothing twice; a list moves to another page only with
// that page loaded.

#include "backend_server.h"
#include "core/admin/admin_workflows.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "fault_proxy.h"
#include "test_context.h"
#include "test_util.h"

#include <QSignalSpy>
#include <QTest>

using namespace tolvane;
using test::Fault;
using test::j;

Q_DECLARE_METATYPE(tolvane::test::Fault)

namespace {

Json admin() {
    return j("{'id':'900','name':'Admin','username':'boss','email':'admin@example.org','role':'admin'}");
}
Json amina() {
    return j(
        "{'id':'4242','name':'amina','email':'amina@example.org','mobile':'615','role':'user','username':'amina'}");
}
Json fuel() {
    return j("{'id':'00007','name':'Fuel','details':'car','amount':'30','status':'PENDING'}");
}
Json expense(int n) {
    Json x = fuel();
    x["id"] = QStringLiteral("%1").arg(100 + n, 5, 10, QLatin1Char('0')).toStdString();
    x["name"] = (n % 2 ? "Rent " : "Car ") + std::to_string(n);
    return x;
}

// The backend behind a relay, and one computer's context against them, logged in as an
// administrator; the backend holds one user and one expense.
struct Site {
    test::BackendServer backend;
    test::FaultProxy link{quint16(backend.port())};
    test::TestContext ctx{nullptr, [this](Settings &s) {
                              s = backend.settings(s);
                              s.databaseUrl = link.baseUrl() + QStringLiteral("/database.php");
                              s.networkStallTimeoutMs = 2000;
                              s.stallTimeoutMs = 2000;
                          }};

    Site() {
        ctx.login(admin());
        ctx.useSession(
            backend.signUp(QStringLiteral("admin@example.org"), QStringLiteral("pw"), QStringLiteral("900")));
        backend.makeAdmin(QStringLiteral("admin@example.org"));
        // Through the API token, which may name the id (an administrator's new user gets one the
        // server draws).
        requireAccepted(test::await(backend.client(backend.token())->post(QStringLiteral("users"), amina())));
        requireAccepted(test::await(db().post(QStringLiteral("expenses"), fuel())));
    }
    AppContext &context() { return *ctx.context; }
    Db &db() { return ctx.context->db(); }
    Json all(const QString &table) { return test::await(db().get(table)); }
};

// Waits for the run under way to end: the failure's message, or a null string when it
// finished.
QString outcome(Workflow &workflow) {
    QSignalSpy failed(&workflow, &Workflow::failed);
    if (!QTest::qWaitFor([&] { return !workflow.running(); }, 20000)) return QStringLiteral("(still running)");
    return failed.isEmpty() ? QString() : failed.last().at(0).toString();
}

AdminListQuery usersQuery() {
    AdminListQuery q;
    q.table = QStringLiteral("users");
    return q;
}
AdminListQuery expensesQuery(int page, const QString &search = {}) {
    AdminListQuery q;
    q.table = QStringLiteral("expenses");
    q.filters = expenseFilters(search, std::nullopt);
    q.paged = true;
    q.page = page;
    return q;
}

// Starts flow `flow` on a new workflow made for it (parented to `owner`), returning it.
Workflow *startFlow(const QString &flow, AppContext &context, QObject *owner, bool *started) {
    const UserFields userFields{QStringLiteral("Amina Changed"), QStringLiteral("amina@example.org"),
                                QStringLiteral("615"),           QStringLiteral("user"),
                                QStringLiteral("amina"),         QString()};
    const ExpenseFields expenseFields{QStringLiteral("Diesel"), QStringLiteral("van"), QStringLiteral("45"),
                                      QStringLiteral("PAID")};
    if (flow == QLatin1String("users list") || flow == QLatin1String("expenses list")) {
        auto *w = new AdminListWorkflow(context, flow.section(u' ', 0, 0), owner);
        *started = w->start(flow.startsWith(u'u') ? usersQuery() : expensesQuery(0));
        return w;
    }
    if (flow == QLatin1String("dashboard")) {
        auto *w = new DashboardWorkflow(context, owner);
        *started = w->start();
        return w;
    }
    if (flow == QLatin1String("user add") || flow == QLatin1String("user edit")) {
        auto *w = new UserSaveWorkflow(context, owner);
        const bool edit = flow.endsWith(QLatin1String("edit"));
        UserFields fields = userFields;
        if (!edit) fields.email = QStringLiteral("hodan@example.org"); // one address, one account
        *started = w->start(fields, edit ? std::optional<Json>(amina()) : std::nullopt);
        return w;
    }
    if (flow == QLatin1String("expense add") || flow == QLatin1String("expense edit")) {
        auto *w = new ExpenseSaveWorkflow(context, owner);
        *started = w->start(expenseFields,
                            flow.endsWith(QLatin1String("edit")) ? std::optional<Json>(fuel()) : std::nullopt, admin());
        return w;
    }
    const bool user = flow == QLatin1String("user delete");
    auto *w = new RecordDeleteWorkflow(context, user ? QStringLiteral("users") : QStringLiteral("expenses"), owner);
    *started = w->start(user ? QStringLiteral("4242") : QStringLiteral("00007"));
    return w;
}

const char *const kFlows[] = {"users list",  "expenses list", "dashboard",    "user add",      "user edit",
                              "user delete", "expense add",   "expense edit", "expense delete"};

// The request of each flow that the relay spoils, and whether the flow writes.
QByteArray spoiledRequest(const QString &flow) {
    if (flow == QLatin1String("users list")) return "users/get/";
    if (flow == QLatin1String("expenses list")) return "expenses/get/";
    if (flow == QLatin1String("dashboard")) return "transactions/get/";
    const QByteArray table = flow.startsWith(u'u') ? "users/" : "expenses/";
    if (flow.endsWith(QLatin1String("add"))) return table + "post/";
    if (flow.endsWith(QLatin1String("edit"))) return table + "put/";
    return table + "delete/";
}

// How many requests one run of each flow sends when nothing fails.
int requestsOfOneRun(const QString &flow) {
    if (flow == QLatin1String("expenses list")) return 2; // the page and the count
    if (flow == QLatin1String("dashboard")) return 3;
    return 1;
}

} // namespace

class TestAdminWorkflows : public QObject {
    Q_OBJECT
private slots:
    // Each admin workflow's request refused or cut: the failure the user reads, and for a
    // write the server's records as they were.
    void refusals_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message"); // empty: a cut connection, any reason after the prefix

        const QList<test::NamedFault> faults = test::workflowFaults(1);
        for (const char *flow : kFlows) {
            const QString name = QString::fromLatin1(flow);
            for (const auto &f : faults) {
                const QString fetched = QStringLiteral("Failed to fetch data: ") + QString::fromUtf8(f.fault.body);
                QString message;
                if (f.error) {
                    if (name == QLatin1String("users list"))
                        message = QStringLiteral("Could not load the users: ") + fetched;
                    else if (name == QLatin1String("expenses list"))
                        message = QStringLiteral("Could not load the expenses: ") + fetched;
                    else if (name == QLatin1String("dashboard"))
                        message = QStringLiteral("Error fetching dashboard data: ") + fetched;
                    else
                        message = QString::fromUtf8(f.error);
                }
                QTest::addRow("%s %s", flow, f.name) << name << f.fault << message;
            }
        }
    }
    void refusals() {
        QFETCH(QString, flow);
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        Site site;
        const Json usersBefore = site.all(QStringLiteral("users"));
        const Json expensesBefore = site.all(QStringLiteral("expenses"));
        site.link.spoil(spoiledRequest(flow), fault);

        QObject owner;
        bool started = false;
        Workflow *workflow = startFlow(flow, site.context(), &owner, &started);
        QVERIFY(started);
        const QString failure = outcome(*workflow);
        if (message.isEmpty()) {
            QVERIFY2(!failure.isEmpty(), "a cut reply is a failure");
            if (flow.contains(QLatin1String("list")))
                QVERIFY(failure.startsWith(QStringLiteral("Could not load the ")));
            if (flow == QLatin1String("dashboard"))
                QVERIFY(failure.startsWith(QStringLiteral("Error fetching dashboard data: ")));
        } else {
            QCOMPARE(failure, message);
        }

        site.link.clearRules();
        // A refused write leaves the server as it was (a cut reply may follow a write the server
        // made, so only refusals are checked).
        if (fault.kind == Fault::Kind::Refuse) {
            QVERIFY(site.all(QStringLiteral("users")) == usersBefore);
            QVERIFY(site.all(QStringLiteral("expenses")) == expensesBefore);
        }
    }

    // A second start while a run is under way is refused (start returns false) and sends
    // nothing: the server sees the requests of one run, and a write is made once.
    void doubleStarts_data() {
        QTest::addColumn<QString>("flow");
        for (const char *flow : kFlows)
            QTest::newRow(flow) << QString::fromLatin1(flow);
    }
    void doubleStarts() {
        QFETCH(QString, flow);
        Site site;
        QObject owner;
        const int before = site.link.requestCount();
        bool first = false;
        Workflow *workflow = startFlow(flow, site.context(), &owner, &first);
        QVERIFY(first);
        QVERIFY(workflow->running());
        // The same workflow asked again, as a second press of its control would.
        bool second = true;
        if (auto *list = qobject_cast<AdminListWorkflow *>(workflow))
            second = list->start(usersQuery());
        else if (auto *dash = qobject_cast<DashboardWorkflow *>(workflow))
            second = dash->start();
        else if (auto *user = qobject_cast<UserSaveWorkflow *>(workflow))
            second = user->start(UserFields{QStringLiteral("Other"), {}, {}, {}, {}, {}}, std::nullopt);
        else if (auto *exp = qobject_cast<ExpenseSaveWorkflow *>(workflow))
            second = exp->start(ExpenseFields{QStringLiteral("Other"), {}, {}, {}}, std::nullopt, admin());
        else if (auto *del = qobject_cast<RecordDeleteWorkflow *>(workflow))
            second = del->start(QStringLiteral("4242"));
        QVERIFY(!second);
        QCOMPARE(outcome(*workflow), QString());
        QCOMPARE(site.link.requestCount() - before, requestsOfOneRun(flow));

        const Json users = site.all(QStringLiteral("users"));
        const Json expenses = site.all(QStringLiteral("expenses"));
        // The backend holds the administrator's own account beside Amina's.
        auto aminaOf = [&users] {
            for (const Json &u : users)
                if (jsonToText(u["id"]) == QLatin1String("4242")) return u;
            return Json();
        };
        if (flow == QLatin1String("user add")) QCOMPARE(int(users.size()), 3);
        if (flow == QLatin1String("user edit"))
            QCOMPARE(jsonToText(aminaOf()["name"]), QStringLiteral("amina changed"));
        if (flow == QLatin1String("user delete")) QVERIFY(aminaOf().is_null() && users.size() == 1);
        if (flow == QLatin1String("expense add")) QCOMPARE(int(expenses.size()), 2);
        if (flow == QLatin1String("expense edit")) QCOMPARE(jsonToText(expenses[0]["name"]), QStringLiteral("Diesel"));
        if (flow == QLatin1String("expense delete")) QCOMPARE(int(expenses.size()), 0);
    }

    // A failed page is not reported as loaded (the page on show stays as it was) and may be
    // asked for again; a page whose last row was deleted gives way to the page before it.
    void paging() {
        Site site;
        for (int n = 0; n < 10; ++n)
            requireAccepted(test::await(site.db().post(QStringLiteral("expenses"), expense(n))));
        AdminListWorkflow list(site.context(), QStringLiteral("expenses"));
        QSignalSpy loaded(&list, &AdminListWorkflow::finished);

        QVERIFY(list.start(expensesQuery(0)));
        QCOMPARE(outcome(list), QString());
        auto page = loaded.takeLast().at(0).value<AdminListPage>();
        QCOMPARE(page.query.page, 0);
        QCOMPARE(page.total, qint64(11));
        QCOMPARE(int(page.records.size()), 10);

        // "Next" refused: no page is reported; the same page asked again loads.
        site.link.spoil("expenses/get/", Fault::refuse(500, R"({"error":"database is locked"})"), 1);
        QVERIFY(list.start(expensesQuery(1)));
        QVERIFY(outcome(list).contains(QStringLiteral("database is locked")));
        QCOMPARE(loaded.size(), 0);
        QCOMPARE(list.wanted().page, 1);
        QVERIFY(list.start(list.wanted()));
        QCOMPARE(outcome(list), QString());
        page = loaded.takeLast().at(0).value<AdminListPage>();
        QCOMPARE(page.query.page, 1);
        QCOMPARE(int(page.records.size()), 1);

        // The last row of the last page deleted: the page before is loaded in its place.
        const QString last = jsonToText(page.records[0]["id"]);
        requireAccepted(test::await(site.db().del(QStringLiteral("expenses"), last.toLongLong())));
        QVERIFY(list.start(expensesQuery(1)));
        QCOMPARE(outcome(list), QString());
        page = loaded.takeLast().at(0).value<AdminListPage>();
        QCOMPARE(page.query.page, 0);
        QCOMPARE(page.total, qint64(10));
        QCOMPARE(int(page.records.size()), 10);

        // The first page emptied stays the first page.
        for (const Json &record : page.records)
            requireAccepted(
                test::await(site.db().del(QStringLiteral("expenses"), jsonToText(record["id"]).toLongLong())));
        QVERIFY(list.start(expensesQuery(0)));
        QCOMPARE(outcome(list), QString());
        page = loaded.takeLast().at(0).value<AdminListPage>();
        QCOMPARE(page.query.page, 0);
        QCOMPARE(int(page.records.size()), 0);
    }

    // Queries followed while a load runs (a search typed a letter at a time): only the last
    // one is reported, also when the one under way fails (here, a stalled reply).
    void followsTheNewestQuery() {
        Site site;
        for (int n = 0; n < 4; ++n)
            requireAccepted(test::await(site.db().post(QStringLiteral("expenses"), expense(n))));
        site.link.spoil("search=r&", Fault::stall(), 1);
        AdminListWorkflow list(site.context(), QStringLiteral("expenses"));
        QSignalSpy loaded(&list, &AdminListWorkflow::finished);
        QSignalSpy failed(&list, &Workflow::failed);
        list.follow(expensesQuery(0, QStringLiteral("r")));
        QTRY_COMPARE_WITH_TIMEOUT(site.link.spoiledCount(), 1, 10000);
        list.follow(expensesQuery(0, QStringLiteral("re")));
        list.follow(expensesQuery(0, QStringLiteral("ren")));
        QCOMPARE(outcome(list), QString());
        QCOMPARE(failed.size(), 0);
        QCOMPARE(loaded.size(), 1);
        const auto page = loaded.at(0).at(0).value<AdminListPage>();
        QVERIFY(page.query.filters == expenseFilters(QStringLiteral("ren"), std::nullopt));
        QStringList names;
        for (const Json &record : page.records)
            names << jsonToText(record["name"]);
        QCOMPARE(names, QStringList({"Rent 1", "Rent 3"}));
    }
};

QTEST_MAIN(TestAdminWorkflows)
#include "test_admin_workflows.moc"
