// The four flows of the network-fault run (run.sh), driven through the app's own screens
// off-screen, against addresses given in TOLVANE_* variables:
//
//     netfaults_driver serve-model       the scripted model service; prints "model port N"
//     netfaults_driver flows             login, document generation, publication, update
//                                        download; one line per flow
//
// Each flow line: name, outcome (ok, or the message the user saw), seconds taken, and
// whether the data already on the computer was still whole afterwards.

#include "app/docgen/business_doc_gen.h"
#include "app/frame/my_app.h"
#include "app/frame/snack_bar.h"
#include "app/pages/app_expired_page.h"
#include "app/pages/home_page.h"
#include "app/pages/login_page.h"
#include "app/research/questionnaires_page.h"
#include "app/widgets/loading_overlay.h"
#include "core/app_context.h"
#include "core/net/db.h"
#include "core/session/credentials.h"
#include "core/session/session.h"
#include "core/store/offdb.h"
#include "earlier_data.h"
#include "recording_desktop.h"
#include "running_app.h"
#include "scripted_model_server.h"
#include "test_context.h"
#include "test_util.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

using namespace tolvane;

namespace {

// Generous: a flow that takes longer than this counts as hung (NETFAULTS_BOUND_MS).
int boundMs() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("NETFAULTS_BOUND_MS", &ok);
    return ok && ms > 0 ? ms : 15 * 60 * 1000;
}

// A session of the account the flows use (see setUp).
QString g_session;

Json fieldUser() {
    Json u = test::j("{'id': '4242', 'name': 'Amina', 'username': 'Amina', 'email': 'amina@example.org',"
                     " 'mobile': '615', 'role': 'user', 'status': 'active',"
                     " 'api_key': 'AIzaSyD-test_key0123456789abcdefghijklm'}");
    u["password"] = toStd(hashPassword(QStringLiteral("field-pass")));
    return u;
}

int serveModel() {
    test::ScriptedModelServer model;
    const QString plan = QStringLiteral("{\"name\": \"Field plan\", \"tasks\": ["
                                        "{\"title\": \"Well report\", \"description\": \"d\", \"content\": \"\"},"
                                        "{\"title\": \"Budget\", \"description\": \"d\", \"content\": \"\"}]}");
    model.on([](const QString &p) { return p.startsWith(QStringLiteral("{\"guide\":")); },
             test::ModelAnswer::text(plan));
    // About 6 KB per document: a second of the link's rate, more with losses.
    QString text;
    while (text.size() < 6000)
        text += QStringLiteral("WELL STATUS\nThe borehole at site 4 gives 12 litres a minute. ");
    model.on([](const QString &) { return true; }, test::ModelAnswer::text(text));
    std::printf("model port %d\n", model.port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

struct Outcome {
    QString message; // "ok" or what the user saw
    double seconds = -1;
    bool kept = false;
};

struct Desk {
    test::TestContext ctx;
    test::RecordingDesktop *desktop = nullptr;
    std::unique_ptr<MyApp> app;

    explicit Desk(const Settings &from)
        : ctx(nullptr, [&from](Settings &s) {
              const QString cache = s.cacheDir, config = s.configDir, docs = s.documentsDir;
              s = from;
              s.cacheDir = cache;
              s.configDir = config;
              s.documentsDir = docs;
              s.secretStore = QStringLiteral("memory");
          }) {
        QDir().mkpath(ctx.settings.documentsDir);
        test::storeEarlierData(store());
        app = test::startApp(*ctx.context, &desktop);
    }
    ~Desk() { app.reset(); }
    OFFDB &store() { return ctx.context->offdb(); }
    QString toast() const { return app->overlay().text(); }
    Json table(const QString &name) { return test::await(store().get(name, QString())); }
    bool earlierDataKept() {
        const QString lost = test::earlierDataLost(
            store(), QDir(ctx.settings.effectiveCacheDir()).filePath(QStringLiteral("database.json")));
        if (!lost.isEmpty()) std::fprintf(stderr, "earlier data: %s\n", qPrintable(lost));
        return lost.isEmpty();
    }
};

template <typename F> double secondsUntil(F done) {
    QElapsedTimer clock;
    clock.start();
    return QTest::qWaitFor(done, boundMs()) ? clock.elapsed() / 1000.0 : -1;
}

Outcome login(const Settings &settings) {
    Desk desk(settings);
    desk.app->replaceNamed(QStringLiteral("login-page"));
    auto *page = qobject_cast<LoginPage *>(desk.app->currentPage());
    for (auto *edit : page->findChildren<QLineEdit *>()) {
        if (edit->accessibleName() == QLatin1String("Email")) edit->setText(QStringLiteral("amina@example.org"));
        if (edit->accessibleName() == QLatin1String("Password")) edit->setText(QStringLiteral("field-pass"));
    }
    test::named<QPushButton>(page, QStringLiteral("Login"))->click();
    Outcome out;
    out.seconds = secondsUntil([&] {
        return qobject_cast<HomePage *>(desk.app->currentPage()) ||
               desk.toast().startsWith(QStringLiteral("Error: ")) ||
               desk.toast() == QLatin1String("Incorrect email or password");
    });
    out.message = qobject_cast<HomePage *>(desk.app->currentPage()) ? QStringLiteral("ok") : desk.toast();
    out.kept = desk.earlierDataKept();
    return out;
}

Outcome generation(const Settings &settings) {
    Desk desk(settings);
    desk.ctx.login(fieldUser());
    auto *page = new BusinessDocGen(*desk.app);
    desk.app->push(page);
    QSignalSpy finished(page, &BusinessDocGen::workFinished);
    page->promptField()->setText(QStringLiteral("a report on the wells and a budget"));
    page->generate();
    Outcome out;
    out.seconds = secondsUntil([&] { return finished.count() > 0; });
    const Json chats = desk.table(QStringLiteral("chats"));
    out.message = chats.size() == 2 ? QStringLiteral("ok (run stored)") : desk.toast();
    out.kept = desk.earlierDataKept();
    return out;
}

Outcome publication(const Settings &settings) {
    if (g_session.isEmpty()) {
        // Without a session the app asks its user to log in again, and no one is there to.
        Outcome skipped;
        skipped.seconds = 0;
        skipped.kept = true;
        skipped.message = QStringLiteral("skipped: the set-up's log-in did not get through");
        return skipped;
    }
    Desk desk(settings);
    desk.ctx.login(fieldUser());
    desk.ctx.useSession(g_session);
    const Json local = test::j("{'id': '5551234', 'name': 'Wells', 'respondents': '3', 'locked': 'false', "
                               "'gpsEnabled': 'false', 'password': '', 'location': '[]', 'questions': ["
                               "{'id': 'q1', 'type': 'text', 'question': 'Depth?', 'options': [], "
                               "'responses': ['12 m', '9 m'], 'summary': {}}]}");
    test::await(desk.store().post(QStringLiteral("questionnaires"), local));
    desk.app->replaceNamed(QString());
    auto *page = new QuestionnairesPage(*desk.app);
    desk.app->push(page);
    QSignalSpy loaded(page, &QuestionnairesPage::loaded);
    if (loaded.count() == 0) loaded.wait(10000);
    QSignalSpy uploaded(page, &QuestionnairesPage::uploadFinished);
    page->upload(0);
    Outcome out;
    out.seconds = secondsUntil([&] { return uploaded.count() > 0; });
    out.message =
        desk.toast() == QLatin1String("Questionnaire uploaded successfully!") ? QStringLiteral("ok") : desk.toast();
    const Json stored = desk.table(QStringLiteral("questionnaires"));
    out.kept = desk.earlierDataKept() && stored.size() == 1 && stored[0] == local && *page->records().at(0) == local;
    return out;
}

Outcome updateDownload(const Settings &settings) {
    Desk desk(settings);
    auto *page = new AppExpiredPage(*desk.app);
    desk.app->push(page);
    QSignalSpy finished(page, &AppExpiredPage::downloadFinished);
    test::named<QPushButton>(page, QStringLiteral("Download Latest"))->click();
    Outcome out;
    out.seconds = secondsUntil([&] { return finished.count() > 0; });
    const bool opened = finished.count() > 0 && finished.first().first().toBool();
    out.message = opened ? QStringLiteral("ok (verified, opened)") : desk.app->snackBar().text();
    // No partial installer is left behind when the download failed.
    out.kept = desk.earlierDataKept() && (opened || !QFile::exists(page->installerPath()));
    if (opened) QFile::remove(page->installerPath());
    return out;
}

// The account the flows use, added with the server's API token (NETFAULTS_API_TOKEN) as an
// administrator's script adds one when a log-in finds none, and a session of it for the flows
// that need one. Both go through the same link, so they may take tries.
void setUp(const Settings &settings) {
    const QString token = qEnvironmentVariable("NETFAULTS_API_TOKEN");
    const auto bearer = [](QString value) {
        return [value]() -> QCoro::Task<QString> {
            QString copy = value;
            co_return copy;
        };
    };
    Db administrator(settings, bearer(token));
    Db anyone(settings, bearer(QString()));
    Json credentials = Json::object();
    credentials["email"] = fieldUser()["email"];
    credentials["password"] = fieldUser()["password"];
    for (int attempt = 0; attempt < 6; ++attempt) {
        try {
            const AccountReply reply = test::await(anyone.account(QStringLiteral("login"), credentials));
            if (reply.accepted()) {
                g_session = jsonToText(reply.body["session"]);
                return;
            }
            std::fprintf(stderr, "setup: log-in answered %d; adding the account\n", reply.status);
            test::await(administrator.post(QStringLiteral("users"), fieldUser()));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "setup: %s\n", e.what());
        }
    }
}

int flows() {
    const Settings settings = Settings::load(QString(), QProcessEnvironment::systemEnvironment());
    setUp(settings);
    const QList<QPair<const char *, Outcome (*)(const Settings &)>> all = {
        {"login", login}, {"generation", generation}, {"publication", publication}, {"update", updateDownload}};
    const QStringList only = qEnvironmentVariable("NETFAULTS_FLOWS").split(u',', Qt::SkipEmptyParts);
    for (const auto &[name, run] : all) {
        if (!only.isEmpty() && !only.contains(QLatin1String(name))) continue;
        const Outcome o = run(settings);
        std::printf("%-12s %-8s %8.1f s  local data %s  | %s\n", name, o.seconds < 0 ? "HUNG" : "ended", o.seconds,
                    o.kept ? "kept" : "LOST", qPrintable(o.message));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("serve-model")) {
        QCoreApplication app(argc, argv);
        return serveModel();
    }
    if (mode == QLatin1String("flows")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return flows();
    }
    std::fprintf(stderr, "usage: netfaults_driver serve-model | flows\n");
    return 2;
}
