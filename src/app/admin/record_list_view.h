#pragma once

#include "core/admin/admin_rules.h"
#include "core/admin/admin_workflows.h"
#include "core/export/record_sheet.h"
#include "core/export/sheet_export.h"
#include "core/json/json.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;

namespace tolvane {

class AppBar;
class AppContext;
class DateRangeDialog;
class FailureLine;
class LoadingOverlay;
class PagingRow;
class SheetExportBar;

// What one administration list is: the table it loads and how, how its rows are narrowed and
// drawn. The users, income, expenses and payment history screens are each one of these.
struct RecordListSetup {
    // In the failure line: "Could not load the <noun>: <reason>".
    QString noun;
    QString emptyText;
    // The search field's hint; empty for a list without a search of its own (see
    // RecordListView::useSearchField).
    QString searchHint;
    // Has a date range; its line reads `datePrefix` and the range.
    bool dateFilter = false;
    QString datePrefix = QStringLiteral("Filtered by date: ");
    // Who pages: the backend (10 a page with its count of all rows), the screen (every row
    // loaded, 10 shown at a time), or nobody (one list).
    enum class Paging { Backend, Screen, None } paging = Paging::None;
    // The search text and the range go to the backend: each change loads the first page again.
    // Otherwise they narrow the loaded rows on the screen.
    bool filtersOnBackend = false;
    // The backend query of `page` for the search text and range in force.
    std::function<AdminListQuery(const QString &search, const std::optional<DateRange> &range, int page)> query;
    // The loaded rows that are shown (all of them when not given).
    std::function<Json(const Json &rows, const QString &search, const std::optional<DateRange> &range)> narrow;
    // One row's tile.
    std::function<QWidget *(const Json &row)> tile;
    // Room left under the list (for a floating button).
    int bottomRoom = 0;
    // What "Export CSV" and "Export Excel" write (see addExportBar): these columns of every
    // record the search and the range select, all pages; the name of the file and its sheet.
    QList<RecordColumn> exportColumns;
    QString exportName;
};

// One administration list: an optional search field and date-range line, the failure line
// with its "Retry", the rows (or the progress indicator, or the empty text) and the paging
// row. The page shown moves only when its rows have loaded, and a page left without rows
// (its last one deleted) gives way to the last page that has some.
class RecordListView : public QWidget {
    Q_OBJECT
public:
    RecordListView(AppContext &context, RecordListSetup setup, QWidget *parent = nullptr);

    // Puts "Filter by Date" and "Clear Filters" at the end of the page's bar.
    void addFilterActions(AppBar *bar);
    // Puts "Export CSV" and "Export Excel" above the rows; their toasts go to `overlay`.
    void addExportBar(LoadingOverlay &overlay);
    // The export of every record the search and the range in force select.
    ListExport exportedList() const;
    SheetExportBar *exportBar() const { return m_exportBar; }
    SheetExportWorkflow *exports() const { return m_exports; }
    // Loads the page in view again (after a save or a delete, or on show).
    void reload();
    // Shows the progress indicator (the page loads something first, the current user).
    void showLoading();
    // Shows a failure of the page's own (that load failed), with the "Retry" of the setup.
    void showFailure(const QString &message);
    // "Retry" runs `retry` instead of reloading the list.
    void setRetry(std::function<void()> retry) { m_retry = std::move(retry); }
    // Draws the rows again (what they offer changed: the user may now edit).
    void redraw();
    // Shows `rows` as a load would, with the backend's count (the screenshots' fixture data).
    void showRows(Json rows, qint64 total = -1);

    void setSearchText(const QString &text);
    DateRangeDialog *selectDateRange();
    void setDateRange(const DateRange &range);
    void clearFilters();
    void nextPage();
    void previousPage();

    bool loading() const { return m_loading; }
    int pageIndex() const { return m_pageIndex; }
    // The rows the pages count: the backend's count, or those that match the search.
    qint64 count() const { return m_count; }
    // The rows as loaded, and those shown (narrowed, and on the screen's page).
    const Json &rows() const { return m_rows; }
    const Json &shownRows() const { return m_shown; }
    QLineEdit *searchField() const { return m_search; }
    PagingRow *pagingRow() const { return m_paging; }
    FailureLine *failureLine() const { return m_failureLine; }
    // The date-range line, or empty when no range is in force.
    QString dateLine() const;
    AdminListWorkflow *workflow() const { return m_load; }

signals:
    // A load ended, loaded or failed.
    void fetchFinished();

private:
    // Takes `field` as the search field.
    void useSearchField(QLineEdit *field);
    void load(int page);
    void narrow();
    void searchChanged(const QString &text);
    // The filters changed: the backend loads the first page, or the screen narrows again.
    void filtersChanged();

    RecordListSetup m_setup;
    AdminListWorkflow *m_load;
    std::function<void()> m_retry;
    Json m_rows = Json::array();
    Json m_shown = Json::array();
    QString m_searchText;
    std::optional<DateRange> m_range;
    int m_pageIndex = 0;
    qint64 m_total = 0;
    qint64 m_count = 0;
    bool m_loading = true;
    // A load has succeeded; the reason the last one failed (empty when it did not).
    bool m_loaded = false;
    QString m_failure;
    QLineEdit *m_search = nullptr;
    QLabel *m_dateLine;
    FailureLine *m_failureLine;
    QStackedWidget *m_stack;
    QVBoxLayout *m_list;
    PagingRow *m_paging;
    QSpacerItem *m_bottomRoom = nullptr;
    SheetExportWorkflow *m_exports = nullptr;
    SheetExportBar *m_exportBar = nullptr;
    AppContext &m_context;
};

} // namespace tolvane
