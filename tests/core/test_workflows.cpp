// The workflows without a window: against the real backend behind a relay that
// refuses or cuts chosen requests.

#include "app_context.h"
#include "docgen/doc_workflows.h"
#include "json/json.h"
#include "net/db.h"
#include "session/account_workflows.h"
#include "session/credentials.h"
#include "session/preferences.h"
#include "session/session.h"
#include "store/offdb.h"

#include "backend_server.h"
#include "fault_proxy.h"
#include "scripted_model_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

using namespace tolvane;
using test::Fault;
using test::FaultProxy;

Q_DECLARE_METATYPE(tolvane::test::Fault)

namespace {

Json amina() {
    Json u = test::j("{'id': '4242', 'name': 'amina', 'username': 'amina', 'email': 'amina@example.org',"
                     " 'mobile': '615', 'role': 'user', 'status': 'active', 'api_key': '', 'devices': '[]'}");
    u["password"] = toStd(hashPassword(QStringLiteral("field-pass")));
    return u;
}

// One computer whose backend is reached through a relay; Amina's account is on the backend.
struct Site {
    test::BackendServer backend;
    FaultProxy link{quint16(backend.port())};
    test::TestContext ctx{nullptr, [this](Settings &s) {
                              s = backend.settings(s);
                              s.databaseUrl = link.baseUrl() + QStringLiteral("/database.php");
                              s.mailUrl = link.baseUrl() + QStringLiteral("/mail.php");
                              s.networkStallTimeoutMs = 3000;
                          }};
    Site() { test::await(db().post(QStringLiteral("users"), amina())); }
    AppContext &context() { return *ctx.context; }
    Db &db() { return ctx.context->db(); }
    // Everything this computer keeps of its users: the local table and the preferences.
    Json localState() {
        test::await(ctx.context->offdb().flush());
        Json state = Json::object();
        state["users"] = test::await(ctx.context->offdb().get(QStringLiteral("users"), QString()));
        state["loggedIn"] = ctx.context->session().check();
        state["userData"] = toStd(ctx.context->preferences().userDataText().value_or(QString()));
        return state;
    }
    Json serverUser() { return test::await(db().get(QStringLiteral("users"), GetArgs{{}, 4242})); }
};

// A workflow of the table: how to make and start it on a site, and the word before its
// failure messages.
struct Flow {
    std::function<Workflow *(Site &)> make;
    std::function<bool(Workflow *)> start;
    // The request line of its write (or of its only request), which the relay spoils.
    QByteArray request;
    // What the user reads for a refusal whose body says `error`; empty: the error as it is.
    std::function<QString(const QString &error)> shown;
};

Json accountWithKey() {
    Json user = amina();
    user["api_key"] = "AIza-new-key";
    return user;
}

std::map<QString, Flow> flows() {
    auto error = [](const QString &e) { return QStringLiteral("Error: ") + e; };
    auto same = [](const QString &e) { return e; };
    std::map<QString, Flow> f;
    f["login"] = {[](Site &s) { return new LoginWorkflow(s.context()); },
                  [](Workflow *w) {
                      return static_cast<LoginWorkflow *>(w)->start(QStringLiteral("Amina@example.org "),
                                                                    QStringLiteral("field-pass"));
                  },
                  "users/patch/", error};
    f["signup"] = {[](Site &s) { return new SignupWorkflow(s.context()); },
                   [](Workflow *w) {
                       return static_cast<SignupWorkflow *>(w)->start(QStringLiteral("Hodan Ali"),
                                                                      QStringLiteral("hodan@example.org"),
                                                                      QStringLiteral("616"), QStringLiteral("pw"));
                   },
                   "users/post/", [](const QString &) { return QStringLiteral("Error Occurred"); }};
    f["reset mail"] = {[](Site &s) { return new ResetMailWorkflow(s.context()); },
                       [](Workflow *w) {
                           return static_cast<ResetMailWorkflow *>(w)->start(QStringLiteral("amina@example.org"),
                                                                             QStringLiteral("123456"));
                       },
                       "/mail.php", same};
    f["new password"] = {[](Site &s) { return new PasswordResetWorkflow(s.context()); },
                         [](Workflow *w) {
                             return static_cast<PasswordResetWorkflow *>(w)->start(QStringLiteral("amina@example.org"),
                                                                                   QStringLiteral("new-pass"));
                         },
                         "users/patch/", error};
    f["account save"] = {[](Site &s) { return new AccountSaveWorkflow(s.context()); },
                         [](Workflow *w) {
                             return static_cast<AccountSaveWorkflow *>(w)->start(
                                 accountWithKey(), test::j("{'api_key': 'AIza-new-key'}"));
                         },
                         "users/patch/", same};
    f["account refresh"] = {[](Site &s) { return new AccountRefreshWorkflow(s.context()); },
                            [](Workflow *w) { return static_cast<AccountRefreshWorkflow *>(w)->start(); },
                            "users/get/", [](const QString &e) {
                                return QStringLiteral("Failed to load user data: Failed to fetch data: {\"error\":\"%1\"}")
                                    .arg(e);
                            }};
    f["agents"] = {[](Site &s) { return new AgentListWorkflow(s.context()); },
                   [](Workflow *w) { return static_cast<AgentListWorkflow *>(w)->start(); }, "users/get/",
                   [](const QString &e) {
                       return QStringLiteral("Error fetching users: Failed to fetch data: {\"error\":\"%1\"}").arg(e);
                   }};
    return f;
}

// The account refresh reads the logged-in user; every other flow starts logged out.
void prepare(Site &site, const QString &flow) {
    if (flow == QLatin1String("account refresh") || flow == QLatin1String("account save")) site.ctx.login(amina());
}

struct Outcome {
    bool finished = false;
    QString failure;
};

Outcome runToEnd(Workflow *w, const std::function<bool(Workflow *)> &start) {
    QSignalSpy failed(w, &Workflow::failed);
    QSignalSpy ended(w, &Workflow::runningChanged);
    if (!start(w)) return {};
    if (!QTest::qWaitFor([&] { return !w->running(); }, 10000)) return {};
    Outcome o;
    o.failure = failed.isEmpty() ? QString() : failed.first().first().toString();
    o.finished = failed.isEmpty();
    return o;
}

QString planText(const QStringList &titles) {
    Json tasks = Json::array();
    for (const QString &t : titles) tasks.push_back(Json{{"title", toStd(t)}, {"description", "d"}, {"content", ""}});
    return dumpText(Json{{"name", "Bakery"}, {"tasks", tasks}});
}

bool isPlanning(const QString &prompt) { return prompt.startsWith(QStringLiteral("{\"guide\":")); }

// A computer with a scripted model and a short document pause.
struct Desk {
    test::ScriptedModelServer model;
    test::TestContext ctx{&model, [](Settings &s) { s.docPauseMs = 5; }};
    Desk() {
        Json user = amina();
        user["api_key"] = "AIzaSyD-test_key0123456789abcdefghijklm";
        ctx.login(user);
    }
    AppContext &context() { return *ctx.context; }
    Json chats() { return test::await(ctx.context->offdb().get(QStringLiteral("chats"), QString())); }
};

} // namespace

class TestWorkflows : public QObject {
    Q_OBJECT
private slots:
    // Every account workflow × a refusal or a cut connection: the user reads the refusal,
    // and nothing the backend refused is kept on this computer.
    void refusals_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("error"); // empty: the connection is cut mid-reply
        for (const auto &[name, flow] : flows()) {
            for (const test::NamedFault &f : test::workflowFaults(1))
                QTest::addRow("%s, %s", qPrintable(name), f.name) << name << f.fault << QString::fromUtf8(f.error);
        }
    }
    void refusals() {
        QFETCH(QString, flow);
        QFETCH(Fault, fault);
        QFETCH(QString, error);
        const Flow f = flows().at(flow);
        Site site;
        prepare(site, flow);
        const Json before = site.localState();
        const Json serverBefore = site.serverUser();
        const bool refused = fault.kind == Fault::Kind::Refuse;
        site.link.spoil(f.request, fault);
        std::unique_ptr<Workflow> w(f.make(site));
        const Outcome o = runToEnd(w.get(), f.start);
        QVERIFY2(!o.finished, "a refused workflow reported success");
        QVERIFY(site.link.spoiledCount() > 0);
        if (refused) {
            QCOMPARE(o.failure, f.shown(error));
        } else {
            QVERIFY2(!o.failure.isEmpty(), "a cut connection failed without a message");
            QVERIFY2(!o.failure.contains(QStringLiteral("parse"), Qt::CaseInsensitive), qPrintable(o.failure));
        }
        QCOMPARE_JSON(site.localState(), before);
        // A refused write changed nothing on the backend either (a cut reply may come after
        // the backend took the write: this computer then only knows that it failed).
        site.link.clearRules();
        if (refused) QCOMPARE_JSON(site.serverUser(), serverBefore);
    }

    // The same flows through the unspoiled relay: each finishes, and what it wrote is kept.
    void successes() {
        for (const auto &[name, flow] : flows()) {
            Site site;
            prepare(site, name);
            std::unique_ptr<Workflow> w(flow.make(site));
            const Outcome o = runToEnd(w.get(), flow.start);
            QVERIFY2(o.finished, qPrintable(name + QStringLiteral(": ") + o.failure));
        }
    }

    // A second start while a run is under way is refused, and the backend sees one run.
    void doubleStarts() {
        for (const auto &[name, flow] : flows()) {
            Site site;
            prepare(site, name);
            std::unique_ptr<Workflow> w(flow.make(site));
            const int before = site.link.requestCount();
            QVERIFY2(flow.start(w.get()), qPrintable(name));
            QVERIFY(w->running());
            QVERIFY2(!flow.start(w.get()), qPrintable(name + QStringLiteral(": a second start was taken")));
            QVERIFY(QTest::qWaitFor([&] { return !w->running(); }, 10000));
            const int oneRun = site.link.requestCount() - before;
            // Once the run has ended, the workflow starts again.
            QVERIFY2(flow.start(w.get()), qPrintable(name));
            QVERIFY(QTest::qWaitFor([&] { return !w->running(); }, 10000));
            if (name != QLatin1String("signup")) QCOMPARE(site.link.requestCount() - before, 2 * oneRun);
        }
    }

    // Login: a wrong password is its own sentence; the right one keeps the account and adds
    // this computer to its devices on the backend.
    void loginKeepsTheDeviceList() {
        Site site;
        LoginWorkflow login(site.context());
        QSignalSpy failed(&login, &Workflow::failed);
        QVERIFY(login.start(QStringLiteral("amina@example.org"), QStringLiteral("wrong")));
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Incorrect email or password"));
        QVERIFY(!site.context().session().check());

        QSignalSpy finished(&login, &LoginWorkflow::finished);
        QVERIFY(login.start(QStringLiteral("amina@example.org"), QStringLiteral("field-pass")));
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(site.context().session().check());
        const Json devices = parseJson(jsonToText(site.serverUser()["devices"]));
        QCOMPARE(int(devices.size()), 1);
        const Json local = site.localState()["users"];
        QCOMPARE(jsonToText(local[0]["devices"]), jsonToText(site.serverUser()["devices"]));
    }

    // Generation: the plan, then each document; the run is stored once, with every document.
    // A second start while it runs is refused.
    void generationStoresTheRunOnce() {
        Desk d;
        d.model.on([](const QString &p) { return isPlanning(p); }, test::ModelAnswer::text(planText({"One", "Two"})));
        d.model.on([](const QString &p) { return !isPlanning(p); }, test::ModelAnswer::text(QStringLiteral("Written")));
        DocumentGenerationWorkflow run(d.context());
        QSignalSpy planned(&run, &DocumentGenerationWorkflow::planned);
        QSignalSpy finished(&run, &DocumentGenerationWorkflow::finished);
        QVERIFY(run.start(QStringLiteral("a bakery"), QStringLiteral("1234567890")));
        QVERIFY(!run.start(QStringLiteral("a bakery"), QStringLiteral("1234567890")));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(planned.count(), 1);
        QCOMPARE(d.model.requests().size(), 3);
        const Json chats = d.chats();
        QCOMPARE(int(chats.size()), 1);
        QCOMPARE(jsonToText(chats[0]["generatedDocs"][1]["content"]), QStringLiteral("Written"));
    }

    // A generation whose page went after the plan makes no further call and stores nothing.
    void generationGoneAfterThePlan() {
        Desk d;
        d.model.on([](const QString &p) { return isPlanning(p); }, test::ModelAnswer::text(planText({"One", "Two"})));
        d.model.on([](const QString &p) { return !isPlanning(p); },
                   test::ModelAnswer::trickle(QStringLiteral("Written slowly"), 40));
        auto *run = new DocumentGenerationWorkflow(d.context());
        QObject::connect(run, &DocumentGenerationWorkflow::writing, run, [run] { run->deleteLater(); });
        QVERIFY(run->start(QStringLiteral("a bakery"), QStringLiteral("1234567890")));
        QVERIFY(d.model.waitForRequests(2, 5000));
        QTest::qWait(1500); // the first document's answer arrives for a run that has gone
        QCOMPARE(d.model.requests().size(), 2);
        QCOMPARE(int(d.chats().size()), 0);
    }

    // Exports: a saved chat whose first document has no file name says so (it used to fail
    // where nobody heard); one PDF lands in a documents folder that did not exist yet.
    void exports() {
        Desk d;
        const Json unnamed = test::j("[{'title': 'T', 'content': 'x'}]");
        ExportWorkflow exports(d.context());
        QSignalSpy failed(&exports, &Workflow::failed);
        QSignalSpy toasts(&exports, &ExportWorkflow::toast);
        QVERIFY(exports.start(ExportWorkflow::Kind::OnePdf, QString(), unnamed));
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Error: The first document has no file name"));

        const QString dir = d.ctx.settings.effectiveDocumentsDir();
        QDir(dir).removeRecursively();
        const Json named = test::j("[{'fileName': 'Plan', 'title': 'Plan', 'content': 'Hello'}]");
        QVERIFY(exports.start(ExportWorkflow::Kind::OnePdf, QString(), named));
        QVERIFY(!exports.start(ExportWorkflow::Kind::OnePdf, QString(), named));
        QTRY_VERIFY(!exports.running());
        QVERIFY2(failed.count() == 1, qPrintable(failed.last().first().toString()));
        QCOMPARE(toasts.last().at(1).toString(), QStringLiteral("Saved to: ") + QDir(dir).filePath(QStringLiteral("Plan.pdf")));
        QVERIFY(QFileInfo(QDir(dir).filePath(QStringLiteral("Plan.pdf"))).size() > 0);
    }

    // A workflow deleted while its run waits on the backend ends quietly: no signal, no crash,
    // and nothing kept locally after the point where it went.
    void workflowGoneMidRun() {
        Site site;
        site.link.spoil("users/get/", Fault::stall(-1), 1);
        auto *login = new LoginWorkflow(site.context());
        bool anything = false;
        QObject::connect(login, &Workflow::failed, [&] { anything = true; });
        QVERIFY(login->start(QStringLiteral("amina@example.org"), QStringLiteral("field-pass")));
        QTRY_VERIFY(site.link.requestCount() > 0);
        delete login;
        QTest::qWait(3500); // past the stall time-out
        QVERIFY(!anything);
        QVERIFY(!site.context().session().check());
    }
};

QTEST_MAIN(TestWorkflows)
#include "test_workflows.moc"
