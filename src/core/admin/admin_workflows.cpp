/*
 * Runs the admin screens' loads, saves and deletes as coroutines handed to launch, each reporting
 * success through its finished signal. A list load goes through fetchPage, which gets one page
 * with its count and walks back from an empty one, while AdminListWorkflow repeats the load until
 * the query it sent still equals m_wanted, the member that follow changes under a running load.
 * Writes go out as a post with a drawn id or as a put on the record's own id, and a refusal is
 * thrown, so finished is not emitted for it.
 */
#include "core/admin/admin_workflows.h"

#include "core/admin/admin_store.h"
#include "core/app_context.h"
#include "core/base/random_digits.h"
#include "core/json/time_stamp.h"
#include "core/net/db.h"
#include "core/research/publishing.h"
#include "core/session/credentials.h"

#include <algorithm>

namespace tolvane {

namespace {

const QString kUsers = QStringLiteral("users");
const QString kExpenses = QStringLiteral("expenses");

// A list reply: an empty table may come back as null.
Json listReply(Json reply) {
    if (reply.is_null()) return Json::array();
    // An object ends here too, such as a reply carrying `error`, so it fails the load instead of
    // passing as rows.
    if (!reply.is_array()) throw Error(QStringLiteral("The reply is not a list of records"));
    return reply;
}

// `query` is a copy that the loop moves back, and it travels in the result, so the caller learns
// which page it really got.
QCoro::Task<AdminListPage> fetchPage(Db &db, AdminListQuery query) {
    const int asked = query.page;
    for (;;) {
        GetArgs args;
        args.filters = query.filters;
        if (query.paged) {
            args.limit = kPageSize;
            args.offset = qint64(query.page) * kPageSize;
        }
        auto request = db.get(query.table, args);
        Json reply = co_await std::move(request);
        AdminListPage page{query, listReply(std::move(reply)), 0};
        if (!query.paged) {
            page.total = qint64(page.records.size());
            co_return page;
        }
        auto counting = db.count(query.table, query.filters);
        const std::optional<qint64> total = co_await std::move(counting);
        // Without a count, a full page 2 gives 20 + 10 + 1 = 31, which keeps "Next" open, while a
        // page 2 of 4 records gives 24.
        page.total = total ? *total : fallbackTotal(query.page, qint64(page.records.size()));
        // A page left without rows (its last row deleted) gives way to the last page that
        // has some: the one the count names, or else the one before.
        if (page.records.empty() && query.page > 0) {
            // A count of 30 makes 3 pages, so an empty page 3 goes back to index 2; a count of 0
            // would give -1 and is held at 0.
            const int back = total ? std::max(0, pageCount(*total) - 1) : query.page - 1;
            // Each retry must go to a strictly lower page, which ends the loop at page 0 at the
            // latest. When the count names this page or a later one, the empty page is returned as
            // it is.
            if (back < query.page && back <= asked) {
                query.page = back;
                continue;
            }
        }
        co_return page;
    }
}

} // namespace

AdminListWorkflow::AdminListWorkflow(AppContext &context, const QString &noun, QObject *parent)
    : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Could not load the ") + noun + QStringLiteral(": "));
}

bool AdminListWorkflow::start(AdminListQuery query) {
    if (running()) return false;
    // Set before launch, because the run reads the query from the workflow and not from a capture.
    m_wanted = std::move(query);
    AppContext &ctx = context();
    return launch(
        [&ctx](WorkflowRun run) -> QCoro::Task<AdminListPage> {
            // Loads what is wanted until what was loaded is still what is wanted.
            for (;;) {
                // The check comes before the owner is dereferenced, here and after each wait,
                // because the workflow may have gone in the meantime.
                run.check();
                const AdminListQuery query = run.owner<AdminListWorkflow>()->m_wanted;
                std::optional<AdminListPage> page;
                try {
                    auto fetch = fetchPage(ctx.db(), query);
                    page = co_await std::move(fetch);
                } catch (const std::exception &) {
                    run.check();
                    // The failure belongs to a query nobody wants any more, so the loop goes on to
                    // the new one instead of reporting it.
                    if (!(run.owner<AdminListWorkflow>()->m_wanted == query)) continue;
                    throw;
                }
                run.check();
                // Compares with the query that was sent, not with page->query: when page 3 was
                // asked for and page 2 came back, the latter would differ from m_wanted each time
                // and the load would repeat without end.
                if (!(run.owner<AdminListWorkflow>()->m_wanted == query)) continue;
                co_return std::move(*page);
            }
        },
        [this](AdminListPage page) { emit finished(page); });
}

// During a run this only replaces m_wanted, which the loop notices once its current request ends.
// Of several calls made during one request only the last is loaded, and if that equals the query
// already sent, its result is kept.
void AdminListWorkflow::follow(AdminListQuery query) {
    if (running())
        m_wanted = std::move(query);
    else
        start(std::move(query));
}

DashboardWorkflow::DashboardWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Error fetching dashboard data: "));
}

bool DashboardWorkflow::start() {
    AppContext &ctx = context();
    return launch(
        [&ctx](WorkflowRun run) -> QCoro::Task<DashboardFigures> {
            Db &db = ctx.db();
            DashboardFigures figures;
            auto first = db.get(kUsers);
            figures.users = co_await std::move(first);
            run.check();
            auto second = db.get(QStringLiteral("transactions"));
            figures.transactions = co_await std::move(second);
            run.check();
            auto third = db.get(kExpenses);
            figures.expenses = co_await std::move(third);
            // One unusable table fails the whole load, so the figures are not emitted partly
            // filled.
            for (const Json *reply : {&figures.users, &figures.transactions, &figures.expenses})
                if (!isListOfRecords(*reply)) throw Error(QStringLiteral("The reply is not a list of records"));
            co_return figures;
        },
        [this](DashboardFigures figures) { emit finished(figures); });
}

UserSaveWorkflow::UserSaveWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool UserSaveWorkflow::start(UserFields fields, std::optional<Json> user) {
    AppContext &ctx = context();
    return launch(
        [&ctx, fields, user](WorkflowRun) -> QCoro::Task<> {
            Db &db = ctx.db();
            if (!user) {
                // The 8 digits here must match the count given to postWithFreshId, which draws the
                // replacement when this id is taken.
                const Json record = newUserRecord(fields, randomDigits(8), nowTimeStamp(StampForm::Space));
                auto post = postWithFreshId(db, kUsers, record, 8);
                co_await std::move(post);
            } else {
                const qint64 id = serverId(member(*user, "id"));
                const Json body = userSaveBody(fields);
                auto put = db.put(kUsers, id, body);
                // A refusal can arrive as an ordinary reply, so without this call the run would
                // end normally and emit finished.
                requireAccepted(co_await std::move(put));
            }
        },
        [this] { emit finished(); });
}

ExpenseSaveWorkflow::ExpenseSaveWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool ExpenseSaveWorkflow::start(ExpenseFields fields, std::optional<Json> expense, Json currentUser) {
    AppContext &ctx = context();
    // Taken when the save is started, so waiting for the backend does not shift the expense's
    // date.
    const QString now = nowTimeStamp(StampForm::T);
    return launch(
        [&ctx, fields, expense, currentUser, now](WorkflowRun) -> QCoro::Task<> {
            Db &db = ctx.db();
            if (!expense) {
                const Json record = newExpenseRecord(fields, randomDigits(5), now, currentUser);
                auto post = postWithFreshId(db, kExpenses, record, 5);
                co_await std::move(post);
            } else {
                const qint64 id = serverId(member(*expense, "id"));
                // An edit sends a new `date` but leaves out currentUser, which only a new record
                // takes in.
                const Json body = expenseSaveBody(fields, now);
                auto put = db.put(kExpenses, id, body);
                requireAccepted(co_await std::move(put));
            }
        },
        [this] { emit finished(); });
}

RecordDeleteWorkflow::RecordDeleteWorkflow(AppContext &context, QString table, QObject *parent)
    : Workflow(context, parent), m_table(std::move(table)) {}

bool RecordDeleteWorkflow::start(QString id) {
    AppContext &ctx = context();
    return launch(
        [&ctx, table = m_table, id](WorkflowRun) -> QCoro::Task<> {
            const qint64 number = serverId(Json(toStd(id)));
            auto request = ctx.db().del(table, number);
            requireAccepted(co_await std::move(request));
        },
        [this] { emit finished(); });
}

} // namespace tolvane
