#pragma once

#include "admin/admin_rules.h"
#include "json/json.h"

#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace tolvane {

class MyApp;
class PagingRow;
class DateRangeDialog;
class FailureLine;
class AdminListWorkflow;

// The admin panel's third tab: the verified transactions (the organisation's income), one
// page of 10 from the server at a time, narrowed on the page by a search text and a date range.
class IncomePage : public QWidget {
    Q_OBJECT
public:
    explicit IncomePage(MyApp &app, QWidget *parent = nullptr);

    // Loads the page on show again (or retries).
    void fetchIncome();
    void applyFilters();
    DateRangeDialog *selectDateRange();
    void setDateRange(const DateRange &range);
    void clearFilters();
    void _nextPage();
    // Shows one page as a fetch would, with the total count (the screenshots' fixture data).
    void showPage(Json records, qint64 total);
    void _previousPage();

    bool loading() const { return m_loading; }
    int pageIndex() const { return m_pageIndex; }
    qint64 totalCount() const { return m_total; }
    const Json &pageRecords() const { return m_page; }
    const Json &shownRecords() const { return m_shown; }
    QLineEdit *searchField() const { return m_search; }
    PagingRow *pagingRow() const { return m_paging; }
    FailureLine *failureLine() const { return m_failureLine; }
    QString dateLine() const;

signals:
    void fetchFinished();

private:
    QWidget *buildIncomeTile(const Json &record);
    void _redraw();
    // Loads page `page`; the page shown moves once it has loaded.
    void _load(int page);

    MyApp &m_app;
    Json m_page = Json::array();
    Json m_shown = Json::array();
    QString m_searchText;
    std::optional<DateRange> m_range;
    int m_pageIndex = 0;
    qint64 m_total = 0;
    bool m_loading = true;
    // A load has succeeded; the reason the last one failed (empty when it did not).
    bool m_loaded = false;
    QString m_failure;
    AdminListWorkflow *m_listLoad;
    FailureLine *m_failureLine;
    QLineEdit *m_search;
    QLabel *m_dateLine;
    QStackedWidget *m_listStack;
    QVBoxLayout *m_list;
    PagingRow *m_paging;
};

} // namespace tolvane
