// Big data on screen: a questionnaire of many submissions opened, its Responses tab with
// every chart and its Summary tab shown, and the admin income list paged through a server
// store of a million transactions. For each step it prints how long the step took and the
// longest time the UI thread's event loop went without running meanwhile (`block`), as a
// 2 ms timer on the UI thread sees the gaps between its ticks.
//
//     bench_bigdata [--submissions N] [--questions Q] [--transactions T] [--skip-research] [--skip-admin]
//
// bench/bigdata/run.sh builds it in release and runs the usual sizes.

#include "app/admin/income_page.h"
#include "app/admin/record_list_view.h"
#include "app/frame/my_app.h"
#include "app/frame/snack_bar.h"
#include "app/research/questionnaire_view_page.h"
#include "app/research/questionnaires_page.h"
#include "app/research/responses_tab.h"
#include "app/research/summary_tab.h"
#include "app/startup/routes.h"
#include "backend_server.h"
#include "core/admin/admin_workflows.h"
#include "core/app_context.h"
#include "core/store/offdb.h"
#include "test_context.h"
#include "test_util.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

using namespace tolvane;

namespace {

// The longest gap between the ticks of a 2 ms timer on the UI thread since the last reset.
class BlockWatch : public QObject {
public:
    BlockWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void reset() {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double longestMs() {
        // The gap still open counts too.
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

BlockWatch *watch = nullptr;

// Runs `start`, then lets the event loop run until `done` holds; prints the time and the
// longest block.
// Steps that did not finish, or found nothing to show: the exit status counts them.
int failures = 0;

bool step(const char *name, const std::function<void()> &start, const std::function<bool()> &done,
          int timeoutMs = 600000) {
    QCoreApplication::processEvents();
    watch->reset();
    QElapsedTimer clock;
    clock.start();
    start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            std::printf("%-44s timed out after %lld ms\n", name, qint64(clock.elapsed()));
            ++failures;
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    // One more turn, so that a block right at the end is seen.
    QCoreApplication::processEvents();
    std::printf("%-44s %9.1f ms   block %8.1f ms\n", name, ms, watch->longestMs());
    std::fflush(stdout);
    return true;
}

// `submissions` answers for each of `questions` questions: choices (4 options), multiple
// choices (5 options, two ticked) and, for every fourth question, open answers that all differ.
Json survey(int submissions, int questions) {
    Json list = Json::array();
    const Json options = Json::array({"Rarely", "Sometimes", "Often", "Always"});
    const Json sources = Json::array({"Well", "Tap", "River", "Rain", "Truck"});
    for (int q = 0; q < questions; ++q) {
        Json entry = Json::object();
        entry["summary"] = Json::object();
        entry["id"] = "q" + std::to_string(q + 1);
        const int kind = q % 4;
        entry["type"] = kind == 3 ? "openEnded" : kind == 2 ? "checkbox" : "option";
        entry["chartType"] = q % 2 ? "Bar" : "Pie";
        entry["question"] = "Question " + std::to_string(q + 1) + " about water at home?";
        entry["options"] = kind == 2 ? sources : kind == 3 ? Json::array() : options;
        Json responses = Json::array();
        for (int i = 0; i < submissions; ++i) {
            if (kind == 3)
                responses.push_back("Household " + std::to_string(i) + " says the water costs too much");
            else if (kind == 2)
                responses.push_back(Json::array({sources[size_t(i % 5)], sources[size_t((i / 5 + 1) % 5)]}));
            else
                responses.push_back(options[size_t((i * 7 + q) % 4)]);
        }
        entry["responses"] = std::move(responses);
        list.push_back(std::move(entry));
    }
    Json record = Json::object();
    record["id"] = "7000001";
    record["name"] = "Water survey";
    record["respondents"] = std::to_string(submissions);
    record["locked"] = "false";
    record["gpsEnabled"] = "false";
    record["password"] = "";
    record["questions"] = std::move(list);
    return record;
}

void research(int submissions, int questions) {
    std::printf("\n== questionnaire: %d submissions x %d questions ==\n", submissions, questions);
    test::TestContext ctx;
    ctx.login(test::j("{'id':'7','name':'Amina','email':'amina@example.org','role':'user','api_key':'KEY'}"));
    {
        Json record = survey(submissions, questions);
        test::await(ctx.context->offdb().post(QStringLiteral("questionnaires"), std::move(record)));
        test::await(ctx.context->offdb().flush());
    }
    MyApp app(*ctx.context);
    installRoutes(app);
    app.resize(1000, 760);
    app.show();
    app.replaceNamed(QString());
    QTest::qWait(100);

    QuestionnairesPage *list = nullptr;
    bool listed = false;
    step(
        "questionnaires list (local store read)",
        [&] {
            list = new QuestionnairesPage(app);
            QObject::connect(list, &QuestionnairesPage::loaded, [&] { listed = true; });
            app.push(list);
        },
        [&] { return listed; });

    QuestionnaireView *view = nullptr;
    bool turned = false;
    bool opened = false;
    step(
        "open the questionnaire screen (its row's action)",
        [&] {
            list->openRecord(0);
            view = qobject_cast<QuestionnaireView *>(app.currentPage());
            QObject::connect(view, &QuestionnaireView::opened, [&] { opened = true; });
            QTimer::singleShot(0, [&] { turned = true; });
        },
        [&] { return turned; });
    step(
        "  ... until its opening steps end", [] {}, [&] { return opened; });
    step(
        "show Responses with every chart", [&] { view->tabBar()->setCurrentIndex(1); },
        [&] { return view->responsesTab()->blockCount() == questions; });
    if (questions > 3)
        std::printf("    (question 4 lists %lld distinct answers; question 1: %s)\n",
                    qint64(view->responsesTab()->lines(3).size()),
                    qPrintable(view->responsesTab()->lines(0).join(u' ')));
    QTest::qWait(200);
    step(
        "show Summary with every card", [&] { view->tabBar()->setCurrentIndex(2); },
        [&] { return view->summaryTab()->cardCount() == questions; });
    QTest::qWait(200);
    step(
        "back to Responses", [&] { view->tabBar()->setCurrentIndex(1); },
        [&] { return view->responsesTab()->blockCount() == questions; });
    app.pop();
    QTest::qWait(100);
    test::await(ctx.context->offdb().flush());
}

// Writes `count` transactions (nine in ten verified) straight into the server's store, in one
// transaction; returns false on an error.
bool fillTransactions(const QString &dataDir, int count) {
    sqlite3 *db = nullptr;
    const QByteArray path = (dataDir + QStringLiteral("/records.db")).toUtf8();
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK) return false;
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(tbl, id, body) VALUES ('transactions', ?, ?)", -1, &st, nullptr);
    bool ok = st != nullptr;
    for (int i = 1; ok && i <= count; ++i) {
        const std::string body =
            "{\"id\":\"" + std::to_string(i) + "\",\"userId\":\"" + std::to_string(1000 + i % 5000) +
            "\",\"userName\":\"User " + std::to_string(i % 5000) + "\",\"amount\":\"" + std::to_string(5 + i % 200) +
            "\",\"status\":\"" + (i % 10 ? "verified" : "pending") + "\",\"date\":\"2025-" + (i % 12 < 9 ? "0" : "") +
            std::to_string(i % 12 + 1) + "-1" + std::to_string(i % 10) + " 10:00:00\"}";
        sqlite3_bind_int64(st, 1, i);
        sqlite3_bind_text(st, 2, body.data(), int(body.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

void admin(int transactions) {
    std::printf("\n== admin income list: %d transactions in the server store ==\n", transactions);
    test::BackendServer backend;
    test::TestContext ctx{nullptr, [&](Settings &s) { s = backend.settings(s); }};
    // The income list is the server's: it answers an administrator's session only.
    const QString session =
        backend.signUp(QStringLiteral("admin@example.org"), QStringLiteral("admin-pass"), QStringLiteral("900"));
    if (session.isEmpty() || !backend.makeAdmin(QStringLiteral("admin@example.org"))) {
        std::printf("could not make the administrator on the backend\n");
        ++failures;
        return;
    }
    ctx.useSession(session);
    ctx.login(test::j("{'id':'900','name':'Admin','email':'admin@example.org','role':'admin','api_key':'KEY'}"));
    QElapsedTimer clock;
    clock.start();
    if (!fillTransactions(backend.dataDir(), transactions)) {
        std::printf("could not fill the store\n");
        ++failures;
        return;
    }
    std::printf("%-44s %9.1f ms (setup)\n", "store filled", double(clock.elapsed()));

    MyApp app(*ctx.context);
    installRoutes(app);
    app.resize(1000, 760);
    app.show();
    app.replaceNamed(QString());
    QTest::qWait(100);

    IncomePage *page = nullptr;
    int fetched = 0;
    step(
        "income list: first page",
        [&] {
            page = new IncomePage(app);
            QObject::connect(page->list(), &RecordListView::fetchFinished, [&] { ++fetched; });
            app.push(page);
        },
        [&] { return fetched == 1; });
    std::printf("    (page %d of %lld records, %lld in all)\n", page->list()->pageIndex(),
                qint64(page->list()->rows().size()), page->list()->count());
    if (page->list()->rows().empty()) {
        std::printf("the income list is empty: %s\n", qPrintable(app.snackBar().text()));
        ++failures;
        return;
    }
    step(
        "income list: next page", [&] { page->list()->nextPage(); }, [&] { return fetched == 2; });
    std::printf("    (page %d, first id %s)\n", page->list()->pageIndex(),
                qPrintable(jsonToText(page->list()->rows()[0]["id"])));

    // The page offers no jump; the list's workflow loads a far page as the page would.
    AdminListWorkflow far(*ctx.context, QStringLiteral("income"));
    bool got = false;
    AdminListPage last;
    QObject::connect(&far, &AdminListWorkflow::finished, [&](const AdminListPage &p) {
        last = p;
        got = true;
    });
    QObject::connect(&far, &Workflow::failed, [&](const QString &m) { std::printf("failed: %s\n", qPrintable(m)); });
    AdminListQuery query;
    query.table = QStringLiteral("transactions");
    query.filters["status"] = "verified";
    query.paged = true;
    query.page = int((page->list()->count() - 1) / 10);
    step(
        "income list: far page (the last)", [&] { far.start(query); }, [&] { return got; });
    std::printf("    (page %d, %lld records, first id %s)\n", last.query.page, qint64(last.records.size()),
                last.records.empty() ? "-" : qPrintable(jsonToText(last.records[0]["id"])));
    got = false;
    query.page = query.page / 2;
    step(
        "income list: middle page", [&] { far.start(query); }, [&] { return got; });
    app.pop();
    QTest::qWait(100);
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("submissions"), QStringLiteral("submissions"), QStringLiteral("n"), QStringLiteral("10000")});
    parser.addOption(
        {QStringLiteral("questions"), QStringLiteral("questions"), QStringLiteral("n"), QStringLiteral("20")});
    parser.addOption({QStringLiteral("transactions"), QStringLiteral("transactions"), QStringLiteral("n"),
                      QStringLiteral("1000000")});
    parser.addOption({QStringLiteral("skip-research"), QStringLiteral("no questionnaire steps")});
    parser.addOption({QStringLiteral("skip-admin"), QStringLiteral("no income list steps")});
    parser.process(application);
    BlockWatch blocks;
    watch = &blocks;
    if (!parser.isSet(QStringLiteral("skip-research")))
        research(parser.value(QStringLiteral("submissions")).toInt(),
                 parser.value(QStringLiteral("questions")).toInt());
    if (!parser.isSet(QStringLiteral("skip-admin"))) admin(parser.value(QStringLiteral("transactions")).toInt());
    return failures == 0 ? 0 : 1;
}
