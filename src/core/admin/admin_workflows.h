#pragma once

#include "core/admin/admin_rules.h"
#include "core/json/json.h"
#include "core/workflow/workflow.h"

#include <optional>

namespace tolvane {

// The administration screens' workflows: a list loaded (users, income, expenses, a user's
// payments), the dashboard's three tables, and the saves and deletes of the users and
// expenses dialogs. A refused write fails with the backend's reason and is never reported
// as done.

// What a list asks the backend for: a table and its filters, and, when the backend pages
// it, which page (10 records from page × 10, with a count of all that match).
struct AdminListQuery {
    QString table;
    Json filters = Json::object();
    bool paged = false;
    int page = 0;
    bool operator==(const AdminListQuery &other) const {
        return table == other.table && filters == other.filters && paged == other.paged && page == other.page;
    }
};

// One page as the backend gave it. `query.page` is the page shown, which is an earlier one
// than asked for when the asked page has no rows any more (its last row was deleted).
// `total` is the backend's count (or, without one, what paging can tell); for a list
// that is not paged, the number of records.
struct AdminListPage {
    AdminListQuery query;
    Json records = Json::array();
    qint64 total = 0;
};

// Loads a list. Fails with "Could not load the <noun>: <reason>".
class AdminListWorkflow : public Workflow {
    Q_OBJECT
public:
    AdminListWorkflow(AppContext &context, const QString &noun, QObject *parent = nullptr);

    // Refused (false) while a load is under way.
    bool start(AdminListQuery query);
    // Loads `query` now, or, when a load is under way, instead of it: that load's result (or
    // failure) is dropped and `query` is loaded in the same run. Typing a search this way ends
    // with the list of the last text.
    void follow(AdminListQuery query);
    // The query of the last start or follow.
    const AdminListQuery &wanted() const { return m_wanted; }

signals:
    void finished(const tolvane::AdminListPage &page);

private:
    AdminListQuery m_wanted;
};

// The dashboard's tables: all users, all transactions and all expenses. Fails with
// "Error fetching dashboard data: <reason>".
struct DashboardFigures {
    Json users = Json::array();
    Json transactions = Json::array();
    Json expenses = Json::array();
};

class DashboardWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit DashboardWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start();

signals:
    void finished(const tolvane::DashboardFigures &figures);
};

// Saves the users dialog: a new user (no record given) with a fresh 8-digit id, or the fields
// of an existing one. Fails with the backend's reason.
class UserSaveWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit UserSaveWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(UserFields fields, std::optional<Json> user);

signals:
    void finished();
};

// Saves the expenses dialog: a new expense (no record given) with a fresh 5-digit id and the
// adding user, or the fields of an existing one. Fails with the backend's reason.
class ExpenseSaveWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ExpenseSaveWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(ExpenseFields fields, std::optional<Json> expense, Json currentUser);

signals:
    void finished();
};

// Deletes a record of `table` (users, expenses) by its id. Fails with the backend's reason.
class RecordDeleteWorkflow : public Workflow {
    Q_OBJECT
public:
    RecordDeleteWorkflow(AppContext &context, QString table, QObject *parent = nullptr);
    bool start(QString id);

signals:
    void finished();

private:
    QString m_table;
};

} // namespace tolvane
