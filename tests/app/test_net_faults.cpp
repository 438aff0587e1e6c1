// Slow and broken networks, as field sites have them: login, a document generation, a
// publication and the update download, each through a loopback relay that stalls a reply,
// cuts it, or lets it trickle. Every flow ends with its own message or succeeds, within a
// bound, and the data already on the computer is left whole.

#include "app/docgen/business_doc_gen.h"
#include "app/frame/my_app.h"
#include "app/frame/snack_bar.h"
#include "app/pages/app_expired_page.h"
#include "app/pages/home_page.h"
#include "app/pages/login_page.h"
#include "app/research/questionnaires_page.h"
#include "app/widgets/loading_overlay.h"
#include "backend_server.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/session/credentials.h"
#include "core/session/preferences.h"
#include "core/session/session.h"
#include "core/store/offdb.h"
#include "earlier_data.h"
#include "fault_proxy.h"
#include "raw_http_server.h"
#include "recording_desktop.h"
#include "running_app.h"
#include "scripted_model_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tolvane;
using test::Fault;
using test::FaultProxy;
using test::j;

namespace {

constexpr int kStallMs = 1000;
// No flow may take longer than this, retries and pauses included.
constexpr int kBoundMs = 20000;
const QString kStalledServer = QStringLiteral("The server sent nothing for 1 seconds; the request was stopped.");
const QString kStalledModel = QStringLiteral("The model service sent nothing for 1 seconds; the request was stopped.");

// Which fault a case puts on the chosen reply.
// The Refused ones answer in place of the server, as it or a gateway in front of it refuses.
enum class Spoil {
    Stall,
    StallMidBody,
    Cut,
    Trickle,
    Refused500,
    Refused409,
    Refused404,
    Refused413,
    Refused403,
    Gateway502
};

Fault faultOf(Spoil s) {
    switch (s) {
    case Spoil::Stall:
        return Fault::stall(-1);
    case Spoil::StallMidBody:
        return Fault::stall(5);
    case Spoil::Cut:
        return Fault::cut(5);
    case Spoil::Trickle:
        return Fault::trickle(16, 60); // a second or more for a reply, never quiet long
    case Spoil::Refused500:
        return Fault::refuse(500, R"({"error":"database is locked"})");
    case Spoil::Refused409:
        return Fault::refuse(409, R"({"error":"a record with this id exists"})");
    case Spoil::Refused404:
        return Fault::refuse(404, R"({"error":"no such record"})");
    case Spoil::Refused413:
        return Fault::refuse(413, R"({"error":"the body is too large"})");
    case Spoil::Refused403:
        return Fault::refuse(403, R"({"error":"mail is accepted only from the configured sender"})");
    case Spoil::Gateway502:
        return Fault::refuse(502, "<html><body>Bad Gateway</body></html>");
    }
    return {};
}

Json amina() {
    Json u = j("{'id': '4242', 'name': 'Amina', 'username': 'Amina', 'email': 'amina@example.org', 'mobile': '615',"
               " 'role': 'user', 'status': 'active', 'api_key': 'AIzaSyD-test_key0123456789abcdefghijklm'}");
    return u;
}

// One computer whose backend, model and installer host are each reached through a relay.
struct FieldSite {
    test::BackendServer backend;
    test::ScriptedModelServer model;
    test::RawHttpServer host;
    FaultProxy backendLink{quint16(backend.port())};
    FaultProxy modelLink{quint16(model.port())};
    FaultProxy hostLink{quint16(QUrl(host.baseUrl()).port())};
    test::TestContext ctx{nullptr, [this](Settings &s) {
                              s = backend.settings(s);
                              s.databaseUrl = backendLink.baseUrl() + QStringLiteral("/database.php");
                              s.authUrl = backendLink.baseUrl() + QStringLiteral("/auth");
                              s.modelBaseUrl = modelLink.baseUrl();
                              s.installerUrl = hostLink.baseUrl() + QStringLiteral("/dl/tolvane-netfaults.bin");
                              s.networkStallTimeoutMs = kStallMs;
                              s.stallTimeoutMs = kStallMs;
                              s.docPauseMs = 5;
                          }};
    test::RecordingDesktop *desktop = nullptr;
    std::unique_ptr<MyApp> app;
    QStringList shown; // every overlay text, in order

    FieldSite() {
        QDir().mkpath(ctx.settings.documentsDir);
        test::storeEarlierData(store());
        app = test::startApp(*ctx.context, &desktop);
        QObject::connect(&app->overlay(), &LoadingOverlay::presented, app.get(),
                         [this](LoadingOverlay::Kind, const QString &text) { shown << text; });
    }
    ~FieldSite() { app.reset(); }
    OFFDB &store() { return ctx.context->offdb(); }
    QString toast() const { return app->overlay().text(); }
    Json table(const QString &name) { return test::await(store().get(name, QString())); }
    // The data that was there before the flow is still there, and the store file reads.
    void checkEarlierDataKept() {
        const QString lost = test::earlierDataLost(
            store(), QDir(ctx.settings.effectiveCacheDir()).filePath(QStringLiteral("database.json")));
        QVERIFY2(lost.isEmpty(), qPrintable(lost));
    }
};

// Waits for `done` at most kBoundMs; returns the time it took, or -1.
template <typename F> qint64 timeUntil(F done) {
    QElapsedTimer clock;
    clock.start();
    return QTest::qWaitFor(done, kBoundMs) ? clock.elapsed() : -1;
}

} // namespace

class TestNetFaults : public QObject {
    Q_OBJECT
private slots:

    // Login: the log-in or the device update meets a fault. A stalled or cut log-in ends in
    // "Error: " and the reason, with nothing written; a stalled or cut device update logs in,
    // saying the device list could not be saved; a trickle logs in.
    void login_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("spoil");
        QTest::addColumn<QString>("toast"); // empty: logged in
        QTest::addColumn<bool>("written");  // the session and the local copy of the user
        QTest::newRow("log-in never answered")
            << QByteArray("/auth/login") << int(Spoil::Stall) << kStalledServer << false;
        QTest::newRow("log-in stops mid-reply")
            << QByteArray("/auth/login") << int(Spoil::StallMidBody) << kStalledServer << false;
        QTest::newRow("log-in cut mid-reply")
            << QByteArray("/auth/login") << int(Spoil::Cut) << QString("cut") << false;
        // A device list that does not reach the backend does not undo the log-in, whose
        // session is held already: the user is logged in and told the list was not saved.
        QTest::newRow("device update never answered")
            << QByteArray("users/patch/") << int(Spoil::Stall) << QString() << true;
        QTest::newRow("device update cut") << QByteArray("users/patch/") << int(Spoil::Cut) << QString() << true;
        QTest::newRow("slow but steady") << QByteArray(" HTTP/") << int(Spoil::Trickle) << QString() << true;
    }
    void login() {
        QFETCH(QByteArray, request);
        QFETCH(int, spoil);
        QFETCH(QString, toast);
        QFETCH(bool, written);
        FieldSite site;
        site.backend.signUp(QStringLiteral("amina@example.org"), QStringLiteral("field-pass"), QStringLiteral("4242"));
        site.backendLink.spoil(request, faultOf(Spoil(spoil)));

        site.app->replaceNamed(QStringLiteral("login-page"));
        auto *page = qobject_cast<LoginPage *>(site.app->currentPage());
        QVERIFY(page);
        for (auto *edit : page->findChildren<QLineEdit *>()) {
            if (edit->accessibleName() == QLatin1String("Email")) edit->setText(QStringLiteral("Amina@Example.org "));
            if (edit->accessibleName() == QLatin1String("Password")) edit->setText(QStringLiteral("field-pass"));
        }
        test::named<QPushButton>(page, QStringLiteral("Login"))->click();
        const qint64 took = timeUntil([&] {
            return qobject_cast<HomePage *>(site.app->currentPage()) ||
                   site.toast().startsWith(QStringLiteral("Error: ")) ||
                   site.toast() == QLatin1String("Incorrect email or password");
        });
        QVERIFY2(took >= 0, qPrintable(QStringLiteral("login hung; shown: ") + site.shown.join(QStringLiteral(" | "))));
        QVERIFY(site.backendLink.spoiledCount() > 0);

        if (toast.isEmpty()) {
            QVERIFY(qobject_cast<HomePage *>(site.app->currentPage()));
            if (request == "users/patch/") {
                QVERIFY2(site.app->snackBar().text().startsWith(QStringLiteral("The device list could not be saved: ")),
                         qPrintable(site.app->snackBar().text()));
            }
        } else {
            QVERIFY(qobject_cast<LoginPage *>(site.app->currentPage()));
            if (toast == QLatin1String("cut")) {
                // The transport's own words, never a JSON parser's complaint about half a reply.
                QVERIFY2(site.toast().startsWith(QStringLiteral("Error: ")), qPrintable(site.toast()));
                QVERIFY2(!site.toast().contains(QStringLiteral("parse"), Qt::CaseInsensitive),
                         qPrintable(site.toast()));
            } else {
                QCOMPARE(site.toast(), QStringLiteral("Error: ") + toast);
            }
        }
        QCOMPARE(site.ctx.context->session().check(), written);
        const Json users = site.table(QStringLiteral("users"));
        QCOMPARE(int(users.size()), written ? 1 : 0);
        site.checkEarlierDataKept();
    }

    // Document generation: every model call meets the fault. A stall or a cut fails each of
    // the three attempts and ends the run with the failure's text; nothing half-done is
    // stored. A trickle generates and stores the run.
    void documentGeneration_data() {
        QTest::addColumn<int>("spoil");
        QTest::addColumn<QString>("message"); // empty: the run is stored
        QTest::newRow("model never answers") << int(Spoil::Stall) << kStalledModel;
        QTest::newRow("model stops mid-reply") << int(Spoil::StallMidBody) << kStalledModel;
        QTest::newRow("model cut mid-reply") << int(Spoil::Cut) << QString("cut");
        QTest::newRow("slow but steady") << int(Spoil::Trickle) << QString();
    }
    void documentGeneration() {
        QFETCH(int, spoil);
        QFETCH(QString, message);
        FieldSite site;
        site.ctx.login(amina());
        const QString plan = QStringLiteral("{\"name\": \"Field plan\", \"tasks\": [{\"title\": \"Report\", "
                                            "\"description\": \"d\", \"content\": \"\"}]}");
        site.model.on([](const QString &p) { return p.startsWith(QStringLiteral("{\"guide\":")); },
                      test::ModelAnswer::text(plan));
        site.model.on([](const QString &) { return true; }, test::ModelAnswer::text(QStringLiteral("Report text")));
        site.modelLink.spoil("generateContent", faultOf(Spoil(spoil)));

        auto *page = new BusinessDocGen(*site.app);
        site.app->push(page);
        QSignalSpy finished(page, &BusinessDocGen::workFinished);
        page->promptField()->setText(QStringLiteral("a report on the wells"));
        page->generate();
        const qint64 took = timeUntil([&] { return finished.count() > 0; });
        QVERIFY2(took >= 0,
                 qPrintable(QStringLiteral("generation hung; shown: ") + site.shown.join(QStringLiteral(" | "))));

        const Json chats = site.table(QStringLiteral("chats"));
        if (message.isEmpty()) {
            QCOMPARE(int(chats.size()), 2);
            QCOMPARE(jsonToText(chats[1]["generatedDocs"][0]["content"]), QStringLiteral("Report text"));
        } else {
            QCOMPARE(site.model.requestCount(), 3); // the planning call, three times
            QVERIFY(site.shown.contains(QStringLiteral("Retrying... (1 left)")));
            if (message == QLatin1String("cut"))
                QVERIFY2(!site.toast().contains(QStringLiteral("parse"), Qt::CaseInsensitive) &&
                             !site.toast().isEmpty(),
                         qPrintable(site.toast()));
            else
                QCOMPARE(site.toast(), message);
            QCOMPARE(int(chats.size()), 1);
        }
        site.checkEarlierDataKept();
    }

    // Publication: the server's lookup or the write meets the fault. The error toast shows
    // the reason; the local record stays as it was, in the store and in the list.
    void publication_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("spoil");
        QTest::addColumn<QString>("toast");
        // A backend that does not answer: the publication waits for it.
        const QString waits =
            QStringLiteral("The server could not be reached (%1). The questionnaire will be published "
                           "when the server answers again.")
                .arg(kStalledServer);
        QTest::newRow("lookup never answered") << QByteArray("questionnaires/get/") << int(Spoil::Stall) << waits;
        QTest::newRow("write stops mid-reply")
            << QByteArray("questionnaires/post/") << int(Spoil::StallMidBody) << waits;
        QTest::newRow("write cut") << QByteArray("questionnaires/post/") << int(Spoil::Cut) << QString("cut");
        QTest::newRow("slow but steady") << QByteArray("questionnaires/") << int(Spoil::Trickle)
                                         << QStringLiteral("Questionnaire uploaded successfully!");
        // Refusals are failures, never "uploaded successfully".
        QTest::newRow("write refused, 500")
            << QByteArray("questionnaires/post/") << int(Spoil::Refused500) << QStringLiteral("database is locked");
        QTest::newRow("write refused, 409") << QByteArray("questionnaires/post/") << int(Spoil::Refused409)
                                            << QStringLiteral("a record with this id exists");
        QTest::newRow("write refused, 413")
            << QByteArray("questionnaires/post/") << int(Spoil::Refused413) << QStringLiteral("the body is too large");
        QTest::newRow("write refused by a gateway")
            << QByteArray("questionnaires/post/") << int(Spoil::Gateway502)
            << QStringLiteral("The server refused the request (502): Bad Gateway");
        QTest::newRow("lookup refused, 404") << QByteArray("questionnaires/get/") << int(Spoil::Refused404)
                                             << QStringLiteral("Failed to fetch data: {\"error\":\"no such record\"}");
    }
    void publication() {
        QFETCH(QByteArray, request);
        QFETCH(int, spoil);
        QFETCH(QString, toast);
        FieldSite site;
        site.ctx.login(amina());
        site.ctx.useSession(site.backend.signUp(QStringLiteral("amina@example.org"), QStringLiteral("field-pass"),
                                                QStringLiteral("4242")));
        const Json local = j("{'id': '5551234', 'name': 'Wells', 'respondents': '3', 'locked': 'false', "
                             "'gpsEnabled': 'false', 'password': '', 'location': '[]', 'questions': ["
                             "{'id': 'q1', 'type': 'text', 'question': 'Depth?', 'options': [], "
                             "'responses': ['12 m', '9 m'], 'summary': {}}]}");
        test::await(site.store().post(QStringLiteral("questionnaires"), local));
        site.app->replaceNamed(QString());
        auto *page = new QuestionnairesPage(*site.app);
        site.app->push(page);
        QSignalSpy loaded(page, &QuestionnairesPage::loaded);
        QVERIFY(loaded.count() > 0 || loaded.wait(5000));
        site.backendLink.spoil(request, faultOf(Spoil(spoil)));

        QSignalSpy uploaded(page, &QuestionnairesPage::uploadFinished);
        page->upload(0);
        const qint64 took = timeUntil([&] { return uploaded.count() > 0; });
        QVERIFY2(took >= 0,
                 qPrintable(QStringLiteral("publication hung; shown: ") + site.shown.join(QStringLiteral(" | "))));
        QVERIFY(site.backendLink.spoiledCount() > 0);
        if (toast == QLatin1String("cut")) {
            QVERIFY2(!site.toast().isEmpty() && site.toast() != QLatin1String("Questionnaire uploaded successfully!") &&
                         !site.toast().contains(QStringLiteral("parse"), Qt::CaseInsensitive),
                     qPrintable(site.toast()));
        } else {
            QCOMPARE(site.toast(), toast);
        }
        QCOMPARE_JSON(*page->records().at(0), local); // in memory: questions still a list
        const Json stored = site.table(QStringLiteral("questionnaires"));
        QCOMPARE(int(stored.size()), 1);
        QCOMPARE_JSON(stored[0], local);
        site.checkEarlierDataKept();
    }

    // The reset code's mail and the new password meet refusals: the user reads the reason,
    // no code is said to be sent, no password to be changed, and nothing is stored locally.
    void accountRefusals_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("spoil");
        QTest::addColumn<QString>("toast");
        QTest::newRow("mail refused, 403") << QByteArray("/auth/reset/request") << int(Spoil::Refused403)
                                           << QStringLiteral("mail is accepted only from the configured sender");
        QTest::newRow("mail refused by a gateway")
            << QByteArray("/auth/reset/request") << int(Spoil::Gateway502)
            << QStringLiteral("The server refused the request (502): Bad Gateway");
        QTest::newRow("new password refused, 500") << QByteArray("/auth/reset/confirm") << int(Spoil::Refused500)
                                                   << QStringLiteral("Error: database is locked");
        QTest::newRow("new password refused, 404")
            << QByteArray("/auth/reset/confirm") << int(Spoil::Refused404) << QStringLiteral("Error: no such record");
    }
    void accountRefusals() {
        QFETCH(QByteArray, request);
        QFETCH(int, spoil);
        QFETCH(QString, toast);
        FieldSite site;
        site.backend.signUp(QStringLiteral("amina@example.org"), QStringLiteral("field-pass"), QStringLiteral("4242"));
        test::await(site.store().post(QStringLiteral("users"), amina()));
        site.backendLink.spoil(request, faultOf(Spoil(spoil)));
        site.app->replaceNamed(QStringLiteral("login-page"));
        auto *page = qobject_cast<LoginPage *>(site.app->currentPage());
        QVERIFY(page);
        auto field = [&](const QString &name) { return test::named<QLineEdit>(site.app.get(), name); };
        auto press = [&](const QString &name) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (QPushButton *b = test::named<QPushButton>(w, name)) return b->click(), true;
            return false;
        };
        page->openResetDialog();
        QTRY_VERIFY(field(QStringLiteral("Enter your email")));
        field(QStringLiteral("Enter your email"))->setText(QStringLiteral("amina@example.org"));
        QVERIFY(press(QStringLiteral("Send Code")));
        if (request == "/auth/reset/request") {
            QVERIFY2(timeUntil([&] { return site.toast() == toast; }) >= 0, qPrintable(site.shown.join(" | ")));
            QVERIFY(!site.app->snackBar().text().startsWith(QStringLiteral("Code sent")));
            QVERIFY(!field(QStringLiteral("Code"))); // no code to type: none was sent
        } else {
            QTRY_VERIFY(field(QStringLiteral("Code"))); // the code went out; the new password is refused
            page->openChangePasswordDialog();
            QTRY_VERIFY(field(QStringLiteral("New Password")));
            field(QStringLiteral("New Password"))->setText(QStringLiteral("new-pass"));
            field(QStringLiteral("Confirm Password"))->setText(QStringLiteral("new-pass"));
            QVERIFY(press(QStringLiteral("Save")));
            QVERIFY2(timeUntil([&] { return site.toast() == toast; }) >= 0, qPrintable(site.shown.join(" | ")));
            QVERIFY(site.app->snackBar().text() != QLatin1String("Password changed successfully!"));
            QVERIFY(field(QStringLiteral("New Password"))); // the dialog stays for another try
            // The message shows above the dialog, not beneath it.
            QCOMPARE(site.app->overlay().window(), field(QStringLiteral("New Password"))->window());
            test::await(site.store().flush());
            QCOMPARE(site.table(QStringLiteral("users")).size(), 1u);
        }
        QVERIFY(site.backendLink.spoiledCount() > 0);
        // The password stays the one the backend had.
        QVERIFY(!site.backend.login(QStringLiteral("amina@example.org"), QStringLiteral("field-pass")).isEmpty());
        site.checkEarlierDataKept();
    }

    // The update download: the installer stalls or is cut; "Download failed: " and the
    // reason, no partial file, nothing opened, the button back. A trickle is downloaded,
    // verified and opened.
    void updateDownload_data() {
        QTest::addColumn<int>("spoil");
        QTest::addColumn<QString>("reason"); // empty: opened
        QTest::newRow("never answered") << int(Spoil::Stall) << kStalledServer;
        QTest::newRow("stops mid-file") << int(Spoil::StallMidBody) << kStalledServer;
        QTest::newRow("cut mid-file") << int(Spoil::Cut) << QString("cut");
        QTest::newRow("slow but steady") << int(Spoil::Trickle) << QString();
    }
    void updateDownload() {
        QFETCH(int, spoil);
        QFETCH(QString, reason);
        FieldSite site;
        const QByteArray body(1600, 'x');
        site.host.setReply("/dl/tolvane-netfaults.bin", test::RawHttpServer::ok(body));
        site.host.setReply("/dl/tolvane-netfaults.bin.sha256",
                           test::RawHttpServer::ok(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
        site.hostLink.spoil("/dl/tolvane-netfaults.bin ", faultOf(Spoil(spoil)));
        auto *page = new AppExpiredPage(*site.app);
        site.app->push(page);
        QSignalSpy finished(page, &AppExpiredPage::downloadFinished);
        test::named<QPushButton>(page, QStringLiteral("Download Latest"))->click();
        const qint64 took = timeUntil([&] { return finished.count() > 0; });
        QVERIFY2(took >= 0, "the download hung");
        QVERIFY(!page->downloading());
        QVERIFY(test::named<QPushButton>(page, QStringLiteral("Download Latest")));
        if (reason.isEmpty()) {
            QVERIFY(finished.first().first().toBool());
            QCOMPARE(site.desktop->files, QStringList{page->installerPath()});
            QCOMPARE(test::readFile(page->installerPath()), body);
            QVERIFY(QFile::remove(page->installerPath()));
        } else {
            QVERIFY(!finished.first().first().toBool());
            QVERIFY(site.desktop->files.isEmpty());
            const QString snack = site.app->snackBar().text();
            if (reason == QLatin1String("cut"))
                QVERIFY2(snack.startsWith(QStringLiteral("Download failed: ")), qPrintable(snack));
            else
                QCOMPARE(snack, QStringLiteral("Download failed: ") + reason);
            QVERIFY(!QFile::exists(page->installerPath()));
        }
        site.checkEarlierDataKept();
    }
};

QTEST_MAIN(TestNetFaults)
#include "test_net_faults.moc"
