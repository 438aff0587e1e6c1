#include "app/startup/screenshots.h"

#include "app/admin/admin_panel_page.h"
#include "app/admin/dashboard_page.h"
#include "app/admin/date_range_dialog.h"
#include "app/admin/expenses_page.h"
#include "app/admin/income_page.h"
#include "app/admin/payment_history.h"
#include "app/admin/record_list_view.h"
#include "app/admin/users_page.h"
#include "app/docgen/business_doc_gen.h"
#include "app/docgen/chat_view_page.h"
#include "app/docgen/chats.h"
#include "app/frame/my_app.h"
#include "app/frame/snack_bar.h"
#include "app/pages/agents_page.h"
#include "app/pages/app_expired_page.h"
#include "app/pages/gemini_chat_page.h"
#include "app/pages/home_page.h"
#include "app/pages/my_account_page.h"
#include "app/research/edit_questionnaire.h"
#include "app/research/questionnaire_view_page.h"
#include "app/research/questionnaires_page.h"
#include "app/research/research_tool.h"
#include "app/research/responses_tab.h"
#include "app/research/summary_tab.h"
#include "app/startup/routes.h"
#include "app/widgets/floating_button.h"
#include "app/widgets/loading_overlay.h"
#include "core/app_context.h"
#include "core/session/session.h"
#include "core/store/offdb.h"
#include "core/store/secret_store.h"

#include "app/widgets/form_dialog.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <qcoro/qcorotask.h>

namespace tolvane {

namespace {

// Lets layouts, timers and the overlay's 200 ms fade finish before a picture is taken.
void settle() {
    // A nested event loop keeps the window working while it waits, where a plain sleep would stop
    // the very timers and fades being waited for. The 350 ms leave 150 ms to spare after the fade.
    QEventLoop loop;
    QTimer::singleShot(350, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds (store operations finish on a worker thread).
template <typename Pred> void settleUntil(Pred done, int timeoutMs = 5000) {
    // A timeout is not reported: after `timeoutMs` the function returns just as it does on
    // success, so callers still check their pointers. It ends in settle() either way, which makes
    // each call last about 350 ms even when `done` holds at once.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        // Events are handled for up to 20 ms a round, and the short sleep after them keeps the
        // loop from using a whole core while the worker thread is busy.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    settle();
}

// Logs `user` in as a login does and opens the home screen.
HomePage *openHome(MyApp &window, AppContext &context, const Json &user) {
    // The order matters: the user record is in the store before the session names that user, and
    // both are in place before the home page is created and looks for them.
    QCoro::waitFor(context.offdb().post(QStringLiteral("users"), user));
    context.session().setLoggedIn(user);
    // The empty name is the home route set by installRoutes().
    window.replaceNamed(QString());
    auto *home = qobject_cast<HomePage *>(window.currentPage());
    // An administrator's home screen has four tabs, any other role's has three. Waiting for the
    // exact number as well as for the user data avoids a picture of a half-built page. If the page
    // is not a HomePage, the wait runs its full five seconds and null is returned.
    const int tabs = member(user, "role") == Json("admin") ? 4 : 3;
    settleUntil([&] { return home && home->tabLabels().size() == tabs && !home->user().empty(); });
    return home;
}

// A finished run of the document generator, as the model might have written it.
Json sampleRun() {
    // The title serves as the file name too, so each document needs only a title and a text.
    auto doc = [](const char *title, const char *content) {
        return Json{{"fileName", title}, {"title", title}, {"content", content}};
    };
    return Json{
        {"id", "1000000001"},
        {"title", "Sunrise Bakery"},
        {"generatedDocs",
         Json::array({doc("Business Plan",
                          "**EXECUTIVE SUMMARY**\nSunrise Bakery will bake fresh bread and pastries for "
                          "households and cafes in Hargeisa.\n\n**MARKET ANALYSIS**\n\u2022 Growing demand "
                          "for fresh bread\n\u2022 Few bakeries open before 6 am\n\n**FINANCIAL PLAN**\nStart-up "
                          "cost: $18,000, break-even in month 14."),
                      doc("Company Profile", "**ABOUT US**\nA family bakery founded in 2024."),
                      doc("Hygiene Policy", "**PURPOSE**\nKeep every product safe to eat.")})}};
}

// A questionnaire after a round of answers and a summary run.
Json answeredQuestionnaire() {
    auto repeat = [](Json &list, const Json &value, int times) {
        for (int i = 0; i < times; ++i)
            list.push_back(value);
    };
    // Single-choice answers are plain strings, one per respondent: 5 + 3 + 2 gives the 10 answers
    // stated as the total below.
    Json ages = Json::array();
    repeat(ages, "18-30", 5);
    repeat(ages, "31-50", 3);
    repeat(ages, "51+", 2);
    // Checkbox answers are arrays, one per respondent, and each ticked option counts. The 3 + 4 +
    // 2 + 1 = 10 respondents tick Tap 4 times, Well 9 times and River twice, which makes the total
    // of 15 given for this question.
    Json sources = Json::array();
    repeat(sources, Json::array({"Tap", "Well"}), 3);
    repeat(sources, Json::array({"Well"}), 4);
    repeat(sources, Json::array({"River", "Well"}), 2);
    repeat(sources, Json::array({"Tap"}), 1);
    // `total` and `details` are taken as given and not worked out from `responses`, so whoever
    // changes the answers above has to adjust the totals and the summary wording by hand.
    auto entry = [](const char *id, const char *type, const char *chart, const char *text, Json options, Json responses,
                    qint64 total, const char *details) {
        return Json{{"id", id},
                    {"question", text},
                    {"type", type},
                    {"chartType", chart},
                    {"options", std::move(options)},
                    {"responses", std::move(responses)},
                    {"summary", Json{{"totalResponses", total}, {"details", details}}}};
    };
    Json questions = Json::array(
        {entry("1", "option", "Pie", "Age", Json::array({"18-30", "31-50", "51+"}), ages, 10,
               "Half of the respondents are between 18 and 30 years old; three are between 31 and 50 and two are "
               "older than 50."),
         entry("2", "checkbox", "Bar", "Water sources used", Json::array({"Tap", "Well", "River"}), sources, 15,
               "Wells are by far the most used source, named by nine of ten households, often together with a tap; "
               "two households also draw water from the river."),
         entry("3", "openEnded", "Pie", "What would improve access?", Json::array(),
               Json::array({"A closer tap", "Cheaper water", "A closer tap", "Cleaner wells"}), 4,
               "Respondents mostly ask for a tap closer to home, followed by cheaper and cleaner water.")});
    // The respondent count and the two flags are strings, not JSON numbers or booleans, as in the
    // other questionnaire record used further down.
    return Json{{"id", "5530127"},
                {"name", "Village Water Access"},
                {"respondents", "10"},
                {"locked", "false"},
                {"gpsEnabled", "false"},
                {"password", ""},
                {"questions", std::move(questions)}};
}

// Fixture records of the administration screens.
Json adminUsers() {
    // Thirteen names are spread over 23 rows and the seven roles repeat on their own cycle, so a
    // name that comes round again gets a different role.
    const char *names[] = {"amina odhiambo", "hodan warsame", "abdi farah",  "layla yusuf", "mohamed ali",
                           "fadumo hassan",  "yusuf omar",    "sagal ahmed", "khadar noor", "ifrah jama",
                           "bashir aden",    "nimco ismail",  "ahmed dahir"};
    const char *roles[] = {"admin", "editor", "user", "accountant", "agent", "user", "user"};
    Json list = Json::array();
    for (int i = 0; i < 23; ++i) {
        const std::string name = names[i % 13];
        // From row 13 on the names repeat, so the row number is added to the first name: row 13
        // reuses the first name with 13 after it. This keeps the mail addresses distinct.
        std::string mail = name.substr(0, name.find(' ')) + (i >= 13 ? std::to_string(i) : "") + "@example.org";
        // Month and day are padded to two digits and stay valid in every month, since the day
        // never passes 25. Row 13, for example, gets month 1 + 1 = 2 and day 1 + 39 % 27 = 13,
        // that is 2026-02-13.
        list.push_back(Json{{"id", std::to_string(10000100 + i)},
                            {"name", name},
                            {"email", mail},
                            {"role", roles[i % 7]},
                            {"date", QStringLiteral("2026-%1-%2 09:30:00.000")
                                         .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                         .arg(1 + (i * 3) % 27, 2, 10, QLatin1Char('0'))
                                         .toStdString()}});
    }
    return list;
}

Json adminTransactions() {
    const char *payers[] = {"Amina Odhiambo", "Abdi Farah", "Hodan Warsame", "Sagal Ahmed", "Khadar Noor"};
    const char *details[] = {"Annual licence", "Monthly plan", "Questionnaire pack", "Monthly plan", "Team seats"};
    // Six statuses over ten rows put "pending" on rows 3 and 9 and the upper-case "APPROVED" on
    // row 5, so the list shows mixed spellings.
    const char *statuses[] = {"verified", "verified", "verified", "pending", "verified", "APPROVED"};
    Json list = Json::array();
    for (int i = 0; i < 10; ++i) {
        // Amounts come in both JSON forms: every third row holds a number, the rest hold strings.
        // Row 0 has 120.5 and row 1 has "75". The payer's name and id use the same index, so both
        // rows of a payer carry one id.
        list.push_back(Json{{"id", std::to_string(7000 + i)},
                            {"agentName", "Hodan"},
                            {"userName", payers[i % 5]},
                            {"userId", std::to_string(10000100 + i % 5)},
                            {"amount", i % 3 ? Json(std::to_string(25 * (i + 2))) : Json(120.5 + i)},
                            {"details", details[i % 5]},
                            {"status", statuses[i % 6]},
                            {"date", QStringLiteral("2026-%1-%2 14:05:00.000")
                                         .arg(1 + i, 2, 10, QLatin1Char('0'))
                                         .arg(3 + i * 2, 2, 10, QLatin1Char('0'))
                                         .toStdString()}});
    }
    return list;
}

Json adminExpenses() {
    const char *names[] = {"Office rent",    "Internet",    "Fuel",    "Printer paper",
                           "Server hosting", "Electricity", "Car wash"};
    const char *details[] = {"Hargeisa office, March", "Fibre line", "Field visits", "10 reams",
                             "Backend server",         "Office",     "Field car"};
    Json list = Json::array();
    for (int i = 0; i < 7; ++i) {
        // The first row costs 450 and the others 15 * (i + 1), from 30 up to 105. Rows 1 and 4 are
        // "PENDING". The loop's limit of 7 equals the length of both arrays, which must grow
        // together with it.
        list.push_back(
            Json{{"id", QStringLiteral("%1").arg(40210 + i * 7).toStdString()},
                 {"name", names[i]},
                 {"details", details[i]},
                 {"amount", std::to_string(i == 0 ? 450 : 15 * (i + 1))},
                 {"status", i % 3 == 1 ? "PENDING" : "PAID"},
                 {"date", QStringLiteral("2026-%1-12T10:15:30.123").arg(1 + i, 2, 10, QLatin1Char('0')).toStdString()},
                 {"userName", i % 2 ? "hodanw" : "admin"},
                 {"userId", "102"}});
    }
    return list;
}

} // namespace

int renderScreenshots(const QString &dir, const ScreenVisitor &visit) {
    if (!QDir().mkpath(dir)) return -1;
    QTemporaryDir scratch;
    Settings settings;
    settings.cacheDir = scratch.filePath(QStringLiteral("cache"));
    settings.configDir = scratch.filePath(QStringLiteral("config"));
    settings.documentsDir = scratch.filePath(QStringLiteral("documents"));
    settings.secretStore = QStringLiteral("memory");
    AppContext context(settings, std::make_unique<MemorySecretStore>());

    MyApp window(context);
    installRoutes(window);
    window.resize(1180, 800);
    window.show();
    window.start();
    settle();

    int written = 0;
    auto shoot = [&](const QString &name) {
        settle();
        if (visit) visit(name, &window);
        if (window.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")))) ++written;
    };

    // A dialog is a window of its own: its picture is taken from it alone.
    auto shootDialog = [&](const QString &name, QWidget *dialog) {
        settle();
        if (visit) visit(name, dialog);
        if (dialog->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")))) ++written;
    };

    shoot(QStringLiteral("login"));
    window.overlay().showMessage(QStringLiteral("Logging in..."));
    shoot(QStringLiteral("overlay_message"));
    window.overlay().showSuccess(QStringLiteral("Login Successful"));
    shoot(QStringLiteral("overlay_success"));
    window.overlay().showError(QStringLiteral("Error: wrong password"));
    shoot(QStringLiteral("overlay_error"));
    window.overlay().dismiss();
    window.showSnackBar(QStringLiteral("Logged out"));
    shoot(QStringLiteral("snack_bar"));
    window.snackBar().hide();
    window.replaceNamed(QStringLiteral("signup-page"));
    shoot(QStringLiteral("signup"));
    HomePage *home =
        openHome(window, context,
                 Json{{"id", "101"}, {"name", "Amina Odhiambo"}, {"email", "amina@example.org"}, {"role", "user"}});
    shoot(QStringLiteral("home_user"));

    // The document generator after a run, its saved chats, one chat, and the AI chat.
    const Json run = sampleRun();
    if (auto *generator = home ? qobject_cast<BusinessDocGen *>(home->currentTabPage()) : nullptr) {
        generator->promptField()->setText(
            QStringLiteral("A business plan and a company profile for a bakery in Hargeisa"));
        generator->showRun(QStringLiteral("Sunrise Bakery"), run["generatedDocs"]);
        shoot(QStringLiteral("docgen_run"));
        generator->toggleEditing();
        shoot(QStringLiteral("docgen_editing"));
        generator->toggleEditing();
        QCoro::waitFor(context.offdb().post(QStringLiteral("chats"), run));
        Json older = run;
        older["id"] = "2000000002";
        older["title"] = "Graduation book: solar water pumps";
        QCoro::waitFor(context.offdb().post(QStringLiteral("chats"), older));
        auto *chats = new Chats(window);
        window.push(chats);
        settleUntil([&] { return !chats->chats().isEmpty(); });
        shoot(QStringLiteral("chats"));
        chats->openChat(0);
        shoot(QStringLiteral("chat_view"));
        window.pop();
        window.pop();
        auto *chat = new GeminiChatPage(window);
        window.push(chat);
        chat->showMessages(
            {QStringLiteral("How do I export my documents?"),
             QStringLiteral("Open a run in the Document tab or in your saved chats and press the export button "
                            "at the bottom right. \"Save Word\" writes one Word file per document, \"Save as 1 "
                            "PDF file\" puts every document into one PDF, and \"Save All As PDF\" writes a PDF "
                            "for each document. The files go to your Documents folder, and the message that "
                            "appears names the file that was written."),
             QStringLiteral("Thanks!")});
        chat->input()->setText(QStringLiteral("What can Tolvane do?"));
        shoot(QStringLiteral("ai_chat"));
        window.pop();
        settle();
    }
    HomePage *admin = openHome(
        window, context, Json{{"id", "102"}, {"name", "Admin"}, {"email", "admin@example.org"}, {"role", "admin"}});
    if (admin) admin->selectTab(2);
    shoot(QStringLiteral("home_admin"));

    // The admin panel's four tabs with fixture data (there is no backend here: each page's own
    // fetch fails first, then the fixture records are shown as a fetch would show them).
    if (auto *panel = admin ? qobject_cast<AdminPanelPage *>(admin->currentTabPage()) : nullptr) {
        auto *dashboard = qobject_cast<DashboardPage *>(panel->currentTabPage());
        settleUntil([&] { return dashboard && !dashboard->loading(); });
        if (dashboard) {
            dashboard->showData(adminUsers(), adminTransactions(), adminExpenses());
            dashboard->setRange(DashboardPage::IncomeChart, {QDate(2026, 1, 1), QDate(2026, 6, 30)});
            window.overlay().dismiss();
            shoot(QStringLiteral("admin_dashboard"));
            if (auto *scroll = dashboard->findChild<QScrollArea *>()) {
                settle();
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            }
            shoot(QStringLiteral("admin_dashboard_charts"));
        }
        panel->selectTab(1);
        auto *users = qobject_cast<UsersPage *>(panel->currentTabPage());
        settleUntil([&] { return users && !users->list()->loading() && users->mayEdit(); });
        if (users) {
            users->list()->showRows(adminUsers());
            window.overlay().dismiss();
            shoot(QStringLiteral("admin_users"));
            FormDialog *dialog = users->showUserDialog(adminUsers()[1]);
            shootDialog(QStringLiteral("admin_user_dialog"), dialog);
            dialog->reject();
        }
        panel->selectTab(2);
        auto *income = qobject_cast<IncomePage *>(panel->currentTabPage());
        settleUntil([&] { return income && !income->list()->loading(); });
        if (income) {
            income->list()->showRows(adminTransactions(), 23);
            window.overlay().dismiss();
            shoot(QStringLiteral("admin_income"));
        }
        panel->selectTab(3);
        auto *expenses = qobject_cast<ExpensesPage *>(panel->currentTabPage());
        settleUntil([&] { return expenses && !expenses->list()->loading() && expenses->mayEdit(); });
        if (expenses) {
            expenses->list()->showRows(adminExpenses(), 7);
            window.overlay().dismiss();
            shoot(QStringLiteral("admin_expenses"));
            FormDialog *dialog = expenses->showExpenseDialog();
            shootDialog(QStringLiteral("admin_expense_dialog"), dialog);
            dialog->reject();
            DateRangeDialog *picker = expenses->list()->selectDateRange();
            picker->setRange({QDate::currentDate().addDays(-9), QDate::currentDate().addDays(-2)});
            shootDialog(QStringLiteral("date_range_picker"), picker);
            picker->reject();
        }
        panel->selectTab(0);
        window.overlay().dismiss();
    }

    // The research area: the generation tab, the list, the editor and one questionnaire.
    const Json questionnaire = parseJson(std::string(
        R"({"id":"4821937","name":"Household Water Use","respondents":"40","locked":"false","gpsEnabled":"false",)"
        R"("password":"","questions":[)"
        R"({"id":"1","question":"Age","type":"option","chartType":"Pie","options":["18-30","31-50","51+"],"responses":[],"summary":{}},)"
        R"({"id":"2","question":"Water sources used","type":"checkbox","chartType":"Bar","options":["Tap","Well","River"],"responses":[],"summary":{}},)"
        R"({"id":"3","question":"What would improve access?","type":"openEnded","chartType":"Pie","options":[],"responses":[],"summary":{}}]})"));
    QCoro::waitFor(context.offdb().post(QStringLiteral("questionnaires"), questionnaire));
    if (admin) admin->selectTab(1);
    window.overlay().dismiss();
    shoot(QStringLiteral("research_prompt"));
    if (auto *area = admin ? qobject_cast<QuestionnairePage *>(admin->currentTabPage()) : nullptr) {
        area->tabBar()->setCurrentIndex(1);
        settleUntil([area] { return area->questionnairesPage() && !area->questionnairesPage()->loading(); });
        window.overlay().dismiss();
        shoot(QStringLiteral("research_list"));
        QuestionnairesPage *list = area->questionnairesPage();
        if (list && !list->records().empty()) {
            auto record = list->records().front();
            window.push(new EditQuestionnaire(window, record));
            shoot(QStringLiteral("research_editor"));
            window.pop();
            auto *view = new QuestionnaireView(window, record);
            window.push(view);
            settle();
            window.overlay().dismiss();
            shoot(QStringLiteral("research_questionnaire"));
            window.pop();
        }
    }
    // One questionnaire with answers and summaries: its three tabs, the charts, and one
    // exported report image.
    {
        auto answered = std::make_shared<Json>(answeredQuestionnaire());
        QCoro::waitFor(context.offdb().post(QStringLiteral("questionnaires"), *answered));
        auto *view = new QuestionnaireView(window, answered);
        window.push(view);
        settle();
        window.overlay().dismiss();
        view->tabBar()->setCurrentIndex(1);
        shoot(QStringLiteral("research_responses"));
        settle();
        if (auto *scroll = view->responsesTab()->findChild<QScrollArea *>())
            if (QWidget *bars = view->responsesTab()->chart(1))
                scroll->verticalScrollBar()->setValue(bars->mapTo(scroll->widget(), QPoint()).y() - 200);
        shoot(QStringLiteral("research_responses_bar"));
        view->tabBar()->setCurrentIndex(2);
        shoot(QStringLiteral("research_summary"));
        settle();
        if (auto *scroll = view->summaryTab()->findChild<QScrollArea *>())
            if (QWidget *card = view->summaryTab()->card(1)) scroll->ensureWidgetVisible(card, 0, 0);
        view->summaryTab()->fab()->toggle();
        shoot(QStringLiteral("research_summary_actions"));
        const Json &questions = (*answered)["questions"];
        for (int i = 0; i < 2; ++i) {
            QFile image(QDir(dir).filePath(QStringLiteral("research_report_question_%1.png").arg(i)));
            if (image.open(QIODevice::WriteOnly) && image.write(SummaryTab::cardImage(questions[size_t(i)], i)) > 0)
                ++written;
        }
        window.pop();
        settle();
    }
    if (admin) {
        admin->selectTab(3);
        auto *account = qobject_cast<MyAccountPage *>(admin->currentTabPage());
        settleUntil([&] { return account && !account->user().empty(); });
        shoot(QStringLiteral("my_account"));
        if (account) account->setEditing(true);
        shoot(QStringLiteral("my_account_editing"));
    }
    auto *history = new PaymentHistory(window);
    window.push(history);
    settleUntil([&] { return !history->list()->loading(); });
    {
        Json mine = adminTransactions();
        for (Json &t : mine) {
            t["userName"] = "Admin";
            t["userId"] = "102";
            t["status"] = t["status"] == Json("pending") ? "PENDING" : "APPROVED";
        }
        mine[1]["date"] = "not recorded";
        history->list()->showRows(mine);
    }
    window.overlay().dismiss();
    shoot(QStringLiteral("payment_history"));
    history->list()->setDateRange({QDate(2026, 1, 1), QDate(2026, 3, 31)});
    shoot(QStringLiteral("payment_history_filtered"));
    window.pop();
    auto *agents = new AgentsPage(window);
    window.push(agents);
    settle(); // the load fails without a backend; the list below is shown instead
    window.overlay().dismiss();
    agents->showAgents(
        Json::array({Json{{"id", "7"}, {"name", "Hodan Warsame"}, {"mobile", "252615000111"}},
                     Json{{"id", "8"}, {"name", "abdi"}, {"mobile", "252615000222"}}, Json{{"id", "9"}}}));
    shoot(QStringLiteral("agents"));
    agents->showAgents(Json::array());
    shoot(QStringLiteral("agents_empty"));
    window.pop();
    window.push(new AppExpiredPage(window));
    window.overlay().dismiss();
    shoot(QStringLiteral("app_expired"));
    return written;
}

} // namespace tolvane
