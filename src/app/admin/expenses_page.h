#pragma once

#include "admin/admin_rules.h"
#include "json/json.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tolvane {

class MyApp;
class PagingRow;
class DateRangeDialog;
class FormDialog;
class FailureLine;
class AdminListWorkflow;
class AccountLoadWorkflow;
class ExpenseSaveWorkflow;
class RecordDeleteWorkflow;
struct AdminListQuery;

// The admin panel's fourth tab: the expenses, one page of 10 at a time with the search text
// and the date range applied by the server; users whose role is `admin` or `accountant` add,
// edit and delete them.
class ExpensesPage : public QWidget {
    Q_OBJECT
public:
    explicit ExpensesPage(MyApp &app, QWidget *parent = nullptr);

    // Loads the page on show again (after a save or a delete, or to retry).
    void fetchExpenses();
    void getUserData();
    DateRangeDialog *selectDateRange();
    void setDateRange(const DateRange &range);
    void clearFilters();
    void _nextPage();
    // Shows one page as a fetch would, with the total count (the screenshots' fixture data).
    void showPage(Json records, qint64 total);
    void _previousPage();
    FormDialog *showExpenseDialog(std::optional<Json> expense = std::nullopt);
    void deleteExpense(const QString &id);

    bool loading() const { return m_loading; }
    bool mayEdit() const;
    int pageIndex() const { return m_pageIndex; }
    qint64 totalCount() const { return m_total; }
    const Json &pageRecords() const { return m_page; }
    QLineEdit *searchField() const { return m_search; }
    PagingRow *pagingRow() const { return m_paging; }
    FailureLine *failureLine() const { return m_failureLine; }
    QPushButton *addButton() const { return m_add; }
    QString dateLine() const;

signals:
    void fetchFinished();
    void userLoaded();
    void saveFinished();
    void deleteFinished();

private:
    QWidget *buildExpenseTile(const Json &record);
    void _redraw();
    // Loads page `page` with the filters in force; the page shown moves once it has loaded.
    void _load(int page);
    void _save(FormDialog *dialog, std::optional<Json> expense);

    MyApp &m_app;
    Json m_page = Json::array();
    QString m_searchText;
    std::optional<DateRange> m_range;
    int m_pageIndex = 0;
    qint64 m_total = 0;
    bool m_loading = true;
    // A load has succeeded; the reason the last one failed (empty when it did not).
    bool m_loaded = false;
    QString m_failure;
    Json m_currentUser = Json::object();
    AdminListWorkflow *m_listLoad;
    AccountLoadWorkflow *m_userLoad;
    ExpenseSaveWorkflow *m_save;
    RecordDeleteWorkflow *m_delete;
    QPointer<FormDialog> m_savingDialog;
    FailureLine *m_failureLine;
    QLineEdit *m_search;
    QLabel *m_dateLine;
    QStackedWidget *m_listStack;
    QVBoxLayout *m_list;
    PagingRow *m_paging;
    QPushButton *m_add;
};

} // namespace tolvane
