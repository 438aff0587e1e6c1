// "Export CSV" and "Export Excel" as a user reaches them: on the questionnaire screen's
// responses tab, on the income, expenses and users lists against the real backend server on
// a loopback port (every page of what the search and the range select), and
// `tolvane export --responses` from the local store. The files are read back with Python's
// csv module and openpyxl.

#include "app/admin/expenses_page.h"
#include "app/admin/income_page.h"
#include "app/admin/record_list_view.h"
#include "app/admin/users_page.h"
#include "app/frame/my_app.h"
#include "app/research/questionnaire_view_page.h"
#include "app/research/responses_tab.h"
#include "app/startup/routes.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/sheet_export_bar.h"
#include "backend_server.h"
#include "core/app_context.h"
#include "core/export/export_command.h"
#include "core/export/sheet_export.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "test_context.h"
#include "test_util.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <csignal>

using namespace tolvane;
using tolvane::test::j;

namespace {

// A questionnaire whose `count` submissions answered every question (a name, a choice and a
// multiple choice), submission i at minute i.
Json surveyRecord(const char *id, const char *name, int count) {
    // Entry i of this list and entry i of each question's responses and responseIds belong to the
    // same submission. They are filled in one loop with one sid, which is what joins an answer to
    // its place and time.
    Json locations = Json::array();
    Json names = Json::array(), nameIds = Json::array(), picks = Json::array(), pickIds = Json::array(),
         foods = Json::array(), foodIds = Json::array();
    // The minute is i % 60, so beyond sixty submissions the times repeat: submission 60 is at
    // 10:00 again, like submission 0. The submission id and the latitude still differ.
    for (int i = 0; i < count; ++i) {
        const std::string sid = "sub-" + std::to_string(i);
        locations.push_back(
            {{"userId", "7"},
             {"latitude", 2.0 + i / 1000.0},
             {"longitude", 45.0},
             {"responseIndex", i},
             {"timestamp", toStd(QStringLiteral("2026-12-16 10:%1:00.000").arg(i % 60, 2, 10, QLatin1Char('0')))},
             {"submissionId", sid}});
        // Even submissions get the Arabic name and odd ones the Latin one, so the first data row
        // already needs text beyond ASCII to survive the round trip.
        names.push_back(i % 2 ? "Xaliimo" : "عائشة");
        nameIds.push_back(sid);
        picks.push_back(i % 3 ? "Haa" : "Maya");
        pickIds.push_back(sid);
        // The double pick is given as Baasto, Bariis, while the question lists its options as
        // Bariis, Baasto. A test can thus tell the order of the answer, kept in the joined cell,
        // from the order of the options, followed by the columns after it.
        foods.push_back(i % 2 ? Json::array({"Bariis"}) : Json::array({"Baasto", "Bariis"}));
        foodIds.push_back(sid);
    }
    // The questions share the id "q", so their text, type and place in the array are what tell
    // them apart.
    auto q = [](const char *text, const char *type, Json responses, Json ids, Json options) {
        return Json{{"id", "q"},
                    {"question", text},
                    {"type", type},
                    {"chartType", "Pie"},
                    {"summary", Json::object()},
                    {"responses", std::move(responses)},
                    {"responseIds", std::move(ids)},
                    {"options", std::move(options)}};
    };
    Json questions = Json::array({q("Magacaaga?", "openEnded", names, nameIds, Json::array()),
                                  q("Ma joogtaa?", "option", picks, pickIds, {"Haa", "Maya"}),
                                  q("Cuntada", "checkbox", foods, foodIds, {"Bariis", "Baasto"})});
    // The locations go in as JSON text inside a string member, not as a nested array, and the
    // flags are strings too. The respondents value is 20 whatever count is, so row counts must be
    // checked against count.
    return Json{{"id", id},
                {"name", name},
                {"respondents", "20"},
                {"locked", "false"},
                {"gpsEnabled", "false"},
                {"password", ""},
                {"questions", questions},
                {"location", dumpCompact(locations)}};
}

// Presses the control named `name` as assistive technology would.
bool press(QWidget *root, const QString &name) {
    // Returns false both when no control has the name and when the action is not carried out, so a
    // renamed button fails the test instead of crashing it.
    QAccessibleInterface *node = test::findAccessible(root, name);
    return node && test::doAccessibleAction(node, QAccessibleActionInterface::pressAction());
}

// Collects the toasts of an app in the order they were presented. The connected lambda holds a
// pointer to this object, so it must not be moved or copied once follow() has run.
struct Toasts {
    QList<QPair<LoadingOverlay::Kind, QString>> seen;
    void follow(MyApp &app) {
        QObject::connect(&app.overlay(), &LoadingOverlay::presented, &app,
                         [this](LoadingOverlay::Kind kind, const QString &text) {
                             seen.append({kind, text});
                         });
    }
    // Gives an empty string when no toast has come yet, so a comparison with the expected text
    // fails plainly instead of reading from an empty list.
    QString last() const { return seen.isEmpty() ? QString() : seen.last().second; }
};

// Runs an export through its bar's button and waits for its end; the written path (empty
// when it failed).
QString exportThrough(QWidget *root, SheetExportBar *bar, const QString &button) {
    // The spy has to exist before the press. The accessible press only clicks the button a moment
    // later, so the end of the export arrives while wait() runs its event loop.
    QSignalSpy ended(bar, &SheetExportBar::exportEnded);
    // The markers in angle brackets stand in for a path, so the caller's comparison shows whether
    // the button was missing or the export did not end within a minute.
    if (!press(root, button)) return QStringLiteral("<no control named %1>").arg(button);
    if (!ended.wait(60000)) return QStringLiteral("<no end>");
    return ended.first().first().toString();
}

// The id and username match the userId and userName that adminLists() gives its expenses.
Json admin() {
    return j("{'id': '900', 'name': 'Admin', 'username': 'boss', 'email': 'admin@example.org', 'role': 'admin'}");
}

// What a run of the command left behind. The status starts at -1, which no row of command_data()
// expects, so a run that did not end properly cannot pass for an expected failure.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Runs the real binary in its own process, with the documents and cache folders redirected through
// the environment, so that it reads the store the test has just written and touches no folder of
// the user.
Outcome runTolvane(const QStringList &args, const QString &documentsDir, const QString &cacheDir) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLVANE_PATHS_DOCUMENTS_DIR"), documentsDir);
    env.insert(QStringLiteral("TOLVANE_PATHS_CACHE_DIR"), cacheDir);
    // A platform plugin chosen for the test run must not pass on to the command, which has to work
    // without that choice.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOLVANE_BIN), QStringList{QStringLiteral("export")} + args);
    // Also false when the binary could not be started. The default Outcome then reports -1 with
    // empty texts.
    if (!p.waitForFinished(120000)) return {};
    // An exit code means something only after a normal exit, so a crash is reported as -1.
    // Trimming takes off the final newline, which lets the output be compared with, and opened as,
    // a path.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

} // namespace

// The first two tests drive widgets inside this process and wait for exportEnded; the last two
// start the built binary and judge it by exit code, output and the files it leaves. Each sets up
// its own folders, so they do not depend on the order they run in.
class TestSpreadsheetFlow : public QObject {
    Q_OBJECT
private slots:
    // Both buttons of the responses tab write the submissions into the documents folder under
    // the questionnaire's name, say so in a toast, and a cancel leaves no file.
    void responsesTab() {
        test::TestContext ctx;
        ctx.login(admin());
        MyApp app(*ctx.context);
        installRoutes(app);
        app.resize(1000, 760);
        app.show();
        Toasts toasts;
        toasts.follow(app);
        const Json record = surveyRecord("1000001", "Sahan", 40);
        // The record is stored before the view opens, and the view gets its own shared copy of the
        // same data.
        test::await(ctx.context->offdb().post(QStringLiteral("questionnaires"), record));
        auto *view = new QuestionnaireView(app, std::make_shared<Json>(record));
        // Created before push(), so that an opening which is quick to finish is still seen.
        QSignalSpy opened(view, &QuestionnaireView::opened);
        app.push(view);
        QVERIFY(opened.wait(5000));
        view->tabBar()->setCurrentIndex(1);
        ResponsesTab *tab = view->responsesTab();
        const QString docs = ctx.settings.documentsDir;

        const QString csv = exportThrough(view, tab->exportBar(), QStringLiteral("Export CSV"));
        QCOMPARE(csv, docs + QStringLiteral("/Sahan responses.csv"));
        QCOMPARE(toasts.last(), QStringLiteral("Saved CSV: Sahan responses.csv"));
        const Json csvSeen = test::readSheet(csv);
        // The header and forty submissions.
        QCOMPARE(int(csvSeen["rows"].size()), 41);
        // A checkbox question takes one column for the joined answer and then one per option, in
        // the order of the options. The rows are compared as dumped text, so one check covers
        // order, number and content of the cells.
        QCOMPARE(csvSeen["rows"][0].dump(), Json({"Time", "Latitude", "Longitude", "User ID", "Magacaaga?",
                                                  "Ma joogtaa?", "Cuntada", "Cuntada: Bariis", "Cuntada: Baasto"})
                                                .dump());
        // Submission 0: i % 3 is 0, hence Maya, and i is even, hence the Arabic name and both
        // foods. In a CSV file the marks in the option columns read back as the text "1".
        QCOMPARE(
            csvSeen["rows"][1].dump(),
            Json({"2026-12-16 10:00:00.000", "2.0", "45.0", "7", "عائشة", "Maya", "Baasto; Bariis", "1", "1"}).dump());

        const QString xlsx = exportThrough(view, tab->exportBar(), QStringLiteral("Export Excel"));
        QCOMPARE(xlsx, docs + QStringLiteral("/Sahan responses.xlsx"));
        QCOMPARE(toasts.last(), QStringLiteral("Saved Excel: Sahan responses.xlsx"));
        const Json xlsxSeen = test::readSheet(xlsx);
        QCOMPARE(int(xlsxSeen["rows"].size()), 41);
        // Row 2 is submission 1, which is odd: the Latin name, and Bariis alone. Its option mark
        // is compared with the number 1, because a workbook cell has a type where a CSV cell has
        // none.
        QCOMPARE_JSON(xlsxSeen["rows"][2][4], "Xaliimo");
        QCOMPARE_JSON(xlsxSeen["rows"][2][7], 1);

        // Cancelled at once: no file, and the one written before stays.
        QFile::remove(csv);
        SheetExportBar *bar = tab->exportBar();
        // A new spy, so that first() below is the end of the cancelled export and not that of an
        // earlier one.
        QSignalSpy ended(bar, &SheetExportBar::exportEnded);
        // The cancel goes in as the export starts (the accessible press of a button clicks it a
        // moment later, by which time this small export could be done).
        bool offered = false;
        // The signal also comes when the export stops, and that call is passed over. During the
        // start the cancel control must be reachable by name and both export buttons disabled; the
        // result is kept in offered, because a QVERIFY in the lambda would return only from the
        // lambda.
        connect(tab->exports(), &Workflow::runningChanged, bar, [&](bool running) {
            if (!running) return;
            offered = test::findAccessible(view, QStringLiteral("Cancel export")) && !bar->csvButton()->isEnabled() &&
                      !bar->excelButton()->isEnabled();
            // A direct click takes effect within this call, before the export can get any further.
            bar->cancelButton()->click();
        });
        QVERIFY(press(view, QStringLiteral("Export CSV")));
        QVERIFY(ended.wait(10000));
        QVERIFY(offered);
        // A cancelled export ends with an empty path, as a failed one does; the toast is what
        // tells the two apart.
        QCOMPARE(ended.first().first().toString(), QString());
        QCOMPARE(toasts.last(), QStringLiteral("Export cancelled"));
        // The earlier CSV was removed above, so a CSV or a partial file found here could only come
        // from the cancelled export.
        QCOMPARE(test::filesIn(docs), QStringList{"Sahan responses.xlsx"});
        QVERIFY(bar->csvButton()->isEnabled());
        QVERIFY(!bar->cancelButton()->isVisibleTo(view));
    }

    // The income list: every page of the verified transactions from the server (250 of them,
    // more than two export pages), narrowed by the screen's search and range as on the
    // screen; the expenses list: the server's search over its pages; the users list: every
    // user, no secret in the file, the mobile number kept as text.
    void adminLists() {
        test::BackendServer backend;
        Json transactions = Json::array();
        // Every fifth transaction is Cali's and every tenth, from i = 9, is pending. As 9, 19, 29
        // leave a remainder of 4 when divided by 5, the pending ones are Hodan's alone. The date
        // changes year at i = 125, halfway.
        for (int i = 0; i < 250; ++i) {
            const bool cali = i % 5 == 0;
            transactions.push_back({{"id", std::to_string(i + 1)},
                                    {"userName", cali ? "Cali Warsame" : "Hodan"},
                                    {"userId", std::to_string(100 + i % 7)},
                                    {"amount", 10 + i},
                                    {"details", "=cmd|' /C calc'!A0"},
                                    {"status", i % 10 == 9 ? "pending" : "verified"},
                                    {"date", i < 125 ? "2024-03-10 09:00:00.000" : "2025-03-10 09:00:00.000"}});
        }
        backend.seed("transactions", transactions);
        Json expenses = Json::array();
        // Odd i are rent, which makes 65 of the 130. The amounts are text such as "1.5", so the
        // workbook's number cells further down show that the export converts them.
        for (int i = 0; i < 130; ++i)
            expenses.push_back({{"id", std::to_string(10000 + i)},
                                {"name", i % 2 ? "Office rent" : "Fuel"},
                                {"details", "x"},
                                {"amount", std::to_string(i) + ".5"},
                                {"status", "PAID"},
                                {"date", "2024-03-10T09:00:00.000"},
                                {"userName", "boss"},
                                {"userId", "900"}});
        backend.seed("expenses", expenses);
        backend.seed("users",
                     j("[{'id': '11112222', 'name': 'Amina', 'email': 'amina@example.org', 'mobile': '+252612345678', "
                       "'role': 'user', 'username': 'amina', 'api_key': 'SECRET-KEY-1'}]"));

        // Points the app at the loopback server. The hook holds backend by reference, so backend
        // has to be declared before the context.
        test::TestContext ctx(nullptr, [&backend](Settings &s) { s = backend.settings(s); });
        ctx.useSession(backend.adminSession());
        ctx.login(admin());
        MyApp app(*ctx.context);
        installRoutes(app);
        app.resize(1000, 800);
        app.show();
        Toasts toasts;
        toasts.follow(app);
        const QString docs = ctx.settings.documentsDir;

        {
            // Each page lives in its own block and is gone before the next one is built.
            IncomePage page(app);
            page.show();
            QVERIFY(QTest::qWaitFor([&] { return !page.list()->loading(); }, 10000));
            page.list()->setSearchText(QStringLiteral("cali"));
            page.list()->setDateRange({QDate(2025, 1, 1), QDate(2025, 12, 31)});
            const QString path = exportThrough(&page, page.list()->exportBar(), QStringLiteral("Export CSV"));
            QCOMPARE(path, docs + QStringLiteral("/Income records.csv"));
            const Json seen = test::readSheet(path);
            // Verified, Cali, 2025: i in 125..249 with i % 5 == 0 (and so never i % 10 == 9).
            QCOMPARE(int(seen["rows"].size()), 1 + 25);
            QCOMPARE(seen["rows"][0].dump(),
                     Json({"Date", "User name", "User ID", "Amount", "Details", "Status", "Agent", "ID"}).dump());
            // Starts at 1 to pass over the header. Column 1 is the user name, 4 the details and 5
            // the status, as in the header checked above.
            for (size_t r = 1; r < seen["rows"].size(); ++r) {
                QCOMPARE_JSON(seen["rows"][r][1], "Cali Warsame");
                QCOMPARE_JSON(seen["rows"][r][5], "verified");
                // The seeded details begin with an equals sign. The apostrophe put before it makes
                // a spreadsheet program show the cell as text instead of working it out as a
                // formula.
                QCOMPARE_JSON(seen["rows"][r][4], "'=cmd|' /C calc'!A0");
            }
        }
        {
            ExpensesPage page(app);
            page.show();
            QVERIFY(QTest::qWaitFor([&] { return !page.list()->loading(); }, 10000));
            page.list()->setSearchText(QStringLiteral("rent"));
            // The search is done by the server, so the list may be loading again once the text is
            // set.
            QVERIFY(QTest::qWaitFor([&] { return !page.list()->loading(); }, 10000));
            const QString path = exportThrough(&page, page.list()->exportBar(), QStringLiteral("Export Excel"));
            QCOMPARE(path, docs + QStringLiteral("/Expenses.xlsx"));
            QCOMPARE(toasts.last(), QStringLiteral("Saved Excel: Expenses.xlsx"));
            const Json seen = test::readSheet(path);
            QCOMPARE(int(seen["rows"].size()), 1 + 65);
            QCOMPARE_JSON(seen["rows"][1][1], "Office rent");
            // The codes are openpyxl's cell types: d for a date, n for a number. Both values were
            // seeded as text.
            QCOMPARE_JSON(seen["types"][1][0], "d");
            QCOMPARE_JSON(seen["types"][1][3], "n");
        }
        {
            UsersPage page(app);
            page.show();
            QVERIFY(QTest::qWaitFor([&] { return !page.list()->loading(); }, 10000));
            const QString path = exportThrough(&page, page.list()->exportBar(), QStringLiteral("Export Excel"));
            QCOMPARE(path, docs + QStringLiteral("/Users.xlsx"));
            const Json seen = test::readSheet(path);
            // Searches the whole file as text, so the key is found in whichever column it might
            // turn up.
            QVERIFY(seen.dump().find("SECRET-KEY-1") == std::string::npos);
            // Without this flag the test would pass when the user's row is missing, since the
            // check inside the loop would then not run.
            bool found = false;
            for (const Json &row : seen["rows"])
                if (row[0] == "11112222") {
                    found = true;
                    QCOMPARE_JSON(row[3], "+252612345678");
                }
            QVERIFY(found);
            QVERIFY(!QFile::exists(docs + "/Users.csv"));
        }
    }

    // The expected line is looked for on standard output when the status is 0 and on standard
    // error otherwise. Status 1 is an export that could not be done, 2 a command line that asks
    // for no format or for two.
    void command_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line"); // {docs} for the documents directory
        QTest::newRow("csv") << QStringList{"--responses", "1000002", "--csv"} << 0 << "{docs}/Sahan responses.csv";
        QTest::newRow("xlsx, format first")
            << QStringList{"--xlsx", "--responses", "1000002"} << 0 << "{docs}/Sahan responses.xlsx";
        QTest::newRow("unknown id") << QStringList{"--responses", "999", "--csv"} << 1
                                    << "No questionnaire with the id 999";
        QTest::newRow("no format") << QStringList{"--responses", "1000002"} << 2 << QString::fromLatin1(kExportUsage);
        QTest::newRow("two formats") << QStringList{"--responses", "1000002", "--csv", "--xlsx"} << 2
                                     << QString::fromLatin1(kExportUsage);
    }
    void command() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, line);
        QTemporaryDir cache, docs;
        {
            // The inner block closes the store before the command opens the same folder, and
            // flush() is awaited first so that the record is on disk by then.
            MemorySecretStore secrets;
            OFFDB store(cache.path(), secrets);
            test::await(store.post(QStringLiteral("questionnaires"), surveyRecord("1000002", "Sahan", 12)));
            test::await(store.flush());
        }
        const Outcome outcome = runTolvane(args, docs.path(), cache.path());
        QCOMPARE(outcome.status, status);
        // The folder's path is known only at run time, hence the placeholder. QString(line) makes
        // a copy, because replace() changes the string it is called on.
        QCOMPARE(status == 0 ? outcome.out : outcome.err, QString(line).replace("{docs}", docs.path()));
        if (status != 0) {
            QCOMPARE(test::filesIn(docs.path()), QStringList{});
            return;
        }
        const Json seen = test::readSheet(outcome.out);
        // The header and twelve submissions. The single file in the folder then shows that no
        // partial file was left beside it.
        QCOMPARE(int(seen["rows"].size()), 13);
        QCOMPARE(int(test::filesIn(docs.path()).size()), 1);
    }

    // An interrupt while the rows are being written: the command stops, says so, and the file
    // it was writing is gone.
    void commandInterrupted() {
        QTemporaryDir cache, docs;
        {
            MemorySecretStore secrets;
            OFFDB store(cache.path(), secrets);
            // Ten thousand submissions keep the command writing long enough for the loop below to
            // catch it at work.
            test::await(store.post(QStringLiteral("questionnaires"), surveyRecord("1000003", "Big", 10000)));
            test::await(store.flush());
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOLVANE_PATHS_DOCUMENTS_DIR"), docs.path());
        env.insert(QStringLiteral("TOLVANE_PATHS_CACHE_DIR"), cache.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TOLVANE_BIN), {"export", "--responses", "1000003", "--csv"});
        QVERIFY(p.waitForStarted());
        // The file being written shows beside the final name; then the interrupt.
        bool writing = false;
        // Looks about once a millisecond, for at least thirty seconds if nothing shows up, and
        // stops at the first sight of the partial file so that the interrupt lands while rows are
        // still being written.
        for (int i = 0; i < 30000 && p.state() == QProcess::Running && !writing; ++i) {
            writing = !test::filesIn(docs.path()).filter(QStringLiteral(".part")).isEmpty();
            if (!writing) QThread::msleep(1);
        }
        QVERIFY2(writing, "the export ended before its file was seen");
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(60000));
        // A process ended by the signal itself would count as a crash. A normal exit shows that
        // the command caught the interrupt and finished on its own terms.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()).trimmed(), QStringLiteral("Export cancelled"));
        QCOMPARE(test::filesIn(docs.path()), QStringList{});
    }
};

// The moc include after this line is needed because the class with Q_OBJECT is declared in a
// source file and not in a header.
QTEST_MAIN(TestSpreadsheetFlow)
#include "test_spreadsheet_flow.moc"
