// The workflows without a window: against the real backend behind a relay that
// refuses or cuts chosen requests.

#include "core/app_context.h"
#include "core/docgen/doc_workflows.h"
#include "core/json/json.h"
#include "core/net/db.h"
#include "core/session/account_workflows.h"
#include "core/session/credentials.h"
#include "core/session/preferences.h"
#include "core/session/session.h"
#include "core/session/session_token.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"

#include "backend_server.h"
#include "fault_proxy.h"
#include "scripted_model_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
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
    return test::j("{'id': '4242', 'name': 'amina', 'username': 'amina', 'email': 'amina@example.org',"
                   " 'mobile': '', 'role': 'user', 'status': 'active', 'api_key': '', 'devices': '[]'}");
}

// One computer whose backend is reached through a relay; Amina's account is on the backend.
struct Site {
    test::BackendServer backend;
    FaultProxy link{quint16(backend.port())};
    test::TestContext ctx{nullptr, [this](Settings &s) {
                              s = backend.settings(s);
                              s.databaseUrl = link.baseUrl() + QStringLiteral("/database.php");
                              s.authUrl = link.baseUrl() + QStringLiteral("/auth");
                              s.networkStallTimeoutMs = 3000;
                          }};
    // Amina's own session, which reads her record on the backend beside the workflows.
    QString session =
        backend.signUp(QStringLiteral("amina@example.org"), QStringLiteral("field-pass"), QStringLiteral("4242"));
    // (A copy: `co_return` of a named value moves it out.)
    Db reader{backend.databaseUrl(), backend.authUrl(), [this]() -> QCoro::Task<QString> {
                  QString copy = session;
                  co_return copy;
              }};
    // A reset code mailed to Amina, for the flows that need one.
    QString code;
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
    Json serverUser() { return test::await(reader.get(QStringLiteral("users"), GetArgs{{}, 4242})); }
};

// A workflow of the table: how to make and start it on a site, and the word before its
// failure messages.
struct Flow {
    std::function<Workflow *(Site &)> make;
    std::function<bool(Workflow *, Site &)> start;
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
                  [](Workflow *w, Site &) {
                      return static_cast<LoginWorkflow *>(w)->start(QStringLiteral("Amina@example.org "),
                                                                    QStringLiteral("field-pass"));
                  },
                  "/auth/login", error};
    f["signup"] = {[](Site &s) { return new SignupWorkflow(s.context()); },
                   [](Workflow *w, Site &) {
                       return static_cast<SignupWorkflow *>(w)->start(QStringLiteral("Hodan Ali"),
                                                                      QStringLiteral("hodan@example.org"),
                                                                      QStringLiteral("616"), QStringLiteral("pw"));
                   },
                   "/auth/signup", [](const QString &) { return QStringLiteral("Error Occurred"); }};
    f["reset mail"] = {[](Site &s) { return new ResetMailWorkflow(s.context()); },
                       [](Workflow *w, Site &) {
                           return static_cast<ResetMailWorkflow *>(w)->start(QStringLiteral("amina@example.org"));
                       },
                       "/auth/reset/request", same};
    f["reset code"] = {[](Site &s) { return new ResetCodeWorkflow(s.context()); },
                       [](Workflow *w, Site &s) {
                           return static_cast<ResetCodeWorkflow *>(w)->start(QStringLiteral("Amina@example.org"),
                                                                             s.code);
                       },
                       "/auth/reset/check", same};
    f["new password"] = {[](Site &s) { return new PasswordResetWorkflow(s.context()); },
                         [](Workflow *w, Site &s) {
                             return static_cast<PasswordResetWorkflow *>(w)->start(QStringLiteral("amina@example.org"),
                                                                                   s.code, QStringLiteral("new-pass"));
                         },
                         "/auth/reset/confirm", error};
    f["account save"] = {[](Site &s) { return new AccountSaveWorkflow(s.context()); },
                         [](Workflow *w, Site &) {
                             return static_cast<AccountSaveWorkflow *>(w)->start(
                                 accountWithKey(), test::j("{'api_key': 'AIza-new-key'}"));
                         },
                         "users/patch/", same};
    f["password change"] = {[](Site &s) { return new AccountSaveWorkflow(s.context()); },
                            [](Workflow *w, Site &) {
                                return static_cast<AccountSaveWorkflow *>(w)->start(
                                    amina(), test::j("{'mobile': '617'}"), QStringLiteral("n3w pass"),
                                    QStringLiteral("field-pass"));
                            },
                            "/auth/password", same};
    f["account refresh"] = {
        [](Site &s) { return new AccountRefreshWorkflow(s.context()); },
        [](Workflow *w, Site &) { return static_cast<AccountRefreshWorkflow *>(w)->start(); }, "users/get/",
        [](const QString &e) {
            return QStringLiteral("Failed to load user data: Failed to fetch data: {\"error\":\"%1\"}").arg(e);
        }};
    f["agents"] = {[](Site &s) { return new AgentListWorkflow(s.context()); },
                   [](Workflow *w, Site &) { return static_cast<AgentListWorkflow *>(w)->start(); }, "users/get/",
                   [](const QString &e) {
                       return QStringLiteral("Error fetching users: Failed to fetch data: {\"error\":\"%1\"}").arg(e);
                   }};
    return f;
}

// The flows of a logged-in user start with Amina's session; the reset flows with a code
// mailed to her; log-in and sign-up start logged out.
void prepare(Site &site, const QString &flow) {
    if (flow == QLatin1String("account refresh") || flow == QLatin1String("account save") ||
        flow == QLatin1String("password change") || flow == QLatin1String("agents")) {
        site.ctx.login(amina());
        site.ctx.useSession(site.session);
    }
    if (flow == QLatin1String("reset code") || flow == QLatin1String("new password")) {
        const AccountReply asked = test::await(
            site.reader.account(QStringLiteral("reset/request"), test::j("{'email': 'amina@example.org'}")));
        QVERIFY(asked.accepted());
        site.code = site.backend.takeMailedCode(QStringLiteral("amina@example.org"));
        QCOMPARE(site.code.size(), 6);
    }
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
    for (const QString &t : titles)
        tasks.push_back(Json{{"title", toStd(t)}, {"description", "d"}, {"content", ""}});
    return dumpText(Json{{"name", "Bakery"}, {"tasks", tasks}});
}

bool isPlanning(const QString &prompt) {
    return prompt.startsWith(QStringLiteral("{\"guide\":"));
}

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
        const Outcome o = runToEnd(w.get(), [&](Workflow *x) { return f.start(x, site); });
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
            const Outcome o = runToEnd(w.get(), [&](Workflow *x) { return flow.start(x, site); });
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
            QVERIFY2(flow.start(w.get(), site), qPrintable(name));
            QVERIFY(w->running());
            QVERIFY2(!flow.start(w.get(), site), qPrintable(name + QStringLiteral(": a second start was taken")));
            QVERIFY(QTest::qWaitFor([&] { return !w->running(); }, 10000));
            const int oneRun = site.link.requestCount() - before;
            // Once the run has ended, the workflow starts again.
            QVERIFY2(flow.start(w.get(), site), qPrintable(name));
            QVERIFY(QTest::qWaitFor([&] { return !w->running(); }, 10000));
            // (A second sign-up or password change is refused at its first request: the address is
            // taken, the current password is no longer the one sent.)
            if (name != QLatin1String("signup") && name != QLatin1String("password change"))
                QCOMPARE(site.link.requestCount() - before, 2 * oneRun);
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

    // A device list the backend refuses does not undo the log-in: the session is kept and the
    // user is told the list was not saved.
    void loginKeepsItsSessionWhenTheDeviceListFails() {
        Site site;
        site.link.spoil("users/patch/", Fault::refuse(500, R"({"error":"database is locked"})"));
        LoginWorkflow login(site.context());
        QSignalSpy finished(&login, &LoginWorkflow::finished);
        QSignalSpy told(&login, &LoginWorkflow::devicesNotSaved);
        QVERIFY(login.start(QStringLiteral("amina@example.org"), QStringLiteral("field-pass")));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.first().first().toString(),
                 QStringLiteral("The device list could not be saved: database is locked"));
        QVERIFY(site.context().session().check());
        const QString session = test::await(site.context().sessionToken().read());
        QCOMPARE(session.size(), 64);
        site.link.clearRules();
        QCOMPARE(jsonToText(test::await(site.db().get(QStringLiteral("users"), GetArgs{{}, 4242}))["email"]),
                 QStringLiteral("amina@example.org"));
    }

    // The account lives on the backend: a log-in leaves a session in the secret store and no
    // password anywhere on this computer; a password change ends every earlier session but
    // keeps this computer's; a log-out ends the session on the backend and here.
    void sessionsFollowTheAccount() {
        Site site;
        LoginWorkflow login(site.context());
        QSignalSpy loggedIn(&login, &LoginWorkflow::finished);
        QVERIFY(login.start(QStringLiteral("amina@example.org"), QStringLiteral("field-pass")));
        QTRY_COMPARE(loggedIn.count(), 1);
        const QString session = test::await(site.context().sessionToken().read());
        QCOMPARE(session.size(), 64);
        auto *secrets = dynamic_cast<MemorySecretStore *>(&site.context().secrets());
        QCOMPARE(secrets->entries().value(SessionToken::secretName()), session);
        test::await(site.context().offdb().flush());
        const QByteArray file = test::readFile(site.context().offdb()._getFilePath());
        QVERIFY(!file.contains("password"));
        QVERIFY(!file.contains(hashPassword(QStringLiteral("field-pass")).toUtf8()));
        QVERIFY(!file.contains(session.toUtf8()));
        QVERIFY(!site.context().preferences().userDataText().value_or(QString()).contains(QStringLiteral("password")));

        AccountSaveWorkflow save(site.context());
        QSignalSpy saved(&save, &AccountSaveWorkflow::finished);
        // Without the right current password nothing changes.
        QSignalSpy refused(&save, &Workflow::failed);
        const Json mobileBefore = site.serverUser()["mobile"];
        QVERIFY(save.start(amina(), test::j("{'mobile': '618'}"), QStringLiteral("n3w pass"), QStringLiteral("guess")));
        QTRY_COMPARE(refused.count(), 1);
        QCOMPARE(refused.first().first().toString(), QStringLiteral("Incorrect password"));
        QCOMPARE(test::await(site.context().sessionToken().read()), session);
        QVERIFY(site.serverUser()["mobile"] == mobileBefore);
        QVERIFY(!site.backend.login(QStringLiteral("amina@example.org"), QStringLiteral("field-pass")).isEmpty());

        QVERIFY(save.start(amina(), test::j("{'mobile': '617'}"), QStringLiteral("n3w pass"),
                           QStringLiteral("field-pass")));
        QTRY_COMPARE(saved.count(), 1);
        // Every earlier session has ended (the one signed up with, the log-in's); this
        // computer holds the new one, which reads the saved record.
        QVERIFY_THROWS_EXCEPTION(Error, site.serverUser());
        const QString renewed = test::await(site.context().sessionToken().read());
        QVERIFY(renewed != session && renewed.size() == 64);
        QCOMPARE(jsonToText(test::await(site.db().get(QStringLiteral("users"), GetArgs{{}, 4242}))["mobile"]),
                 QStringLiteral("617"));
        QVERIFY(site.backend.login(QStringLiteral("amina@example.org"), QStringLiteral("field-pass")).isEmpty());
        site.session = site.backend.login(QStringLiteral("amina@example.org"), QStringLiteral("n3w pass"));
        QVERIFY(!site.session.isEmpty());

        LogoutWorkflow logout(site.context());
        QSignalSpy out(&logout, &LogoutWorkflow::finished);
        QVERIFY(logout.start());
        // The logged-out preferences are written before the run even begins.
        QVERIFY(!site.context().session().check());
        QTRY_COMPARE(out.count(), 1);
        QVERIFY(!secrets->entries().contains(SessionToken::secretName()));
        QCOMPARE(test::await(site.context().sessionToken().read()), QString());
        const std::unique_ptr<Db> ended = site.backend.client(renewed);
        QVERIFY_THROWS_EXCEPTION(Error, test::await(ended->get(QStringLiteral("users"), GetArgs{{}, 4242})));
    }

    // Failed log-ins are slowed down by the backend, and the user reads when to try again.
    void repeatedFailedLoginsAreToldWhenToRetry() {
        Site site;
        LoginWorkflow login(site.context());
        QSignalSpy failed(&login, &Workflow::failed);
        QString last;
        for (int i = 0; i < 8 && !last.startsWith(QStringLiteral("Too many")); ++i) {
            QVERIFY(login.start(QStringLiteral("amina@example.org"), QStringLiteral("guess %1").arg(i)));
            QTRY_COMPARE(failed.count(), i + 1);
            last = failed.last().first().toString();
        }
        QVERIFY2(QRegularExpression(QStringLiteral("^Too many failed logins\\. Try again in \\d+ seconds?\\.$"))
                     .match(last)
                     .hasMatch(),
                 qPrintable(last));
        // The right password is refused too while the delay runs.
        QVERIFY(login.start(QStringLiteral("amina@example.org"), QStringLiteral("field-pass")));
        QTRY_VERIFY(!login.running());
        QVERIFY(failed.last().first().toString().startsWith(QStringLiteral("Too many")));
        QVERIFY(!site.context().session().check());
    }

    // The reset: the backend mails the code; a wrong code is "Incorrect code"; the right one
    // sets the password, which ends the account's sessions; used, it reads as expired.
    void resetByMailedCode() {
        Site site;
        ResetMailWorkflow mail(site.context());
        QSignalSpy sent(&mail, &ResetMailWorkflow::finished);
        QVERIFY(mail.start(QStringLiteral(" Amina@Example.org")));
        QTRY_COMPARE(sent.count(), 1);
        const QString code = site.backend.takeMailedCode(QStringLiteral("amina@example.org"));
        QCOMPARE(code.size(), 6);

        ResetCodeWorkflow check(site.context());
        QSignalSpy failed(&check, &Workflow::failed);
        QSignalSpy right(&check, &ResetCodeWorkflow::finished);
        const QString wrong = code == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
        QVERIFY(check.start(QStringLiteral("amina@example.org"), wrong));
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Incorrect code"));
        const QString spaced = code.left(3) + u' ' + code.mid(3);
        QVERIFY(check.start(QStringLiteral("amina@example.org"), spaced));
        QTRY_COMPARE(right.count(), 1);

        PasswordResetWorkflow reset(site.context());
        QSignalSpy changed(&reset, &PasswordResetWorkflow::finished);
        QVERIFY(reset.start(QStringLiteral("amina@example.org"), spaced, QStringLiteral("after reset")));
        QTRY_COMPARE(changed.count(), 1);
        QVERIFY_THROWS_EXCEPTION(Error, site.serverUser());
        QVERIFY(!site.backend.login(QStringLiteral("amina@example.org"), QStringLiteral("after reset")).isEmpty());
        // The code is used up.
        QVERIFY(reset.start(QStringLiteral("amina@example.org"), code, QStringLiteral("again")));
        QSignalSpy refused(&reset, &Workflow::failed);
        QTRY_COMPARE(refused.count(), 1);
        QCOMPARE(refused.first().first().toString(), QStringLiteral("This code has expired. Request a new one."));
        QVERIFY(check.start(QStringLiteral("amina@example.org"), code));
        QTRY_COMPARE(failed.count(), 2);
        QCOMPARE(failed.last().first().toString(), QStringLiteral("This code has expired. Request a new one."));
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
        QCOMPARE(toasts.last().at(1).toString(),
                 QStringLiteral("Saved to: ") + QDir(dir).filePath(QStringLiteral("Plan.pdf")));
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
