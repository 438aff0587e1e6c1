/*
 * Draws one administration list from its RecordListSetup, loads its rows and keeps search text,
 * date range and page in step with them. An answer from AdminListWorkflow lands in m_rows and
 * m_total; narrow() derives m_shown and m_count from these, and redraw() turns them into tiles. A
 * change of filter or page starts a new load or only narrows the loaded rows again, as the setup's
 * paging and filtersOnBackend decide. m_loading has to be cleared before narrow() runs, because
 * redraw() stops at the progress indicator while it is set.
 */
#include "app/admin/record_list_view.h"

#include "app/admin/admin_widgets.h"
#include "app/admin/date_range_dialog.h"
#include "app/frame/workflow_controls.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/sheet_export_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvane {

namespace {
// Used as indexes into m_stack, so the order must match the order of its pages; Blank is the page
// the constructor appends after those of recordListStack.
enum Pane { Empty, List, Loading, Blank };
} // namespace

RecordListView::RecordListView(AppContext &context, RecordListSetup setup, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup)), m_context(context) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 8);
    layout->setSpacing(10);
    if (!m_setup.searchHint.isEmpty()) {
        auto *search = adminSearchField(m_setup.searchHint, this);
        layout->addWidget(search);
        useSearchField(search);
    }
    m_dateLine = dateFilterLine(this);
    layout->addWidget(m_dateLine);
    m_failureLine = new FailureLine(this);
    layout->addWidget(m_failureLine);
    m_stack = recordListStack(m_setup.emptyText, m_list, this);
    m_stack->addWidget(new QWidget(m_stack)); // a failed first load: nothing but the failure line
    layout->addWidget(m_stack, 1);
    m_paging = new PagingRow(this);
    m_paging->hide();
    layout->addWidget(m_paging);
    if (m_setup.bottomRoom > 0) {
        m_bottomRoom = new QSpacerItem(0, m_setup.bottomRoom, QSizePolicy::Minimum, QSizePolicy::Fixed);
        layout->addItem(m_bottomRoom);
    }

    connect(m_paging->previous(), &QPushButton::clicked, this, &RecordListView::previousPage);
    connect(m_paging->next(), &QPushButton::clicked, this, &RecordListView::nextPage);

    m_load = new AdminListWorkflow(context, m_setup.noun, this);
    connect(m_load, &AdminListWorkflow::finished, this, [this](const AdminListPage &page) {
        m_rows = page.records;
        m_total = page.total;
        // The index is taken from the query that was answered, so it moves together with its rows,
        // and a failed load leaves it where it was.
        if (m_setup.paging == RecordListSetup::Paging::Backend) m_pageIndex = page.query.page;
        m_loaded = true;
        m_failure.clear();
        m_loading = false;
        narrow();
        emit fetchFinished();
    });
    // A failed load says so with a "Retry"; the page and the rows of the last successful one
    // stay.
    connect(m_load, &Workflow::failed, this, [this](const QString &message) { showFailure(message); });
    // Asks for the wanted page, not m_pageIndex: after a failed step from page 0 to page 1,
    // m_pageIndex is still 0 while the retry has to load 1.
    connect(m_failureLine->retry(), &QPushButton::clicked, this, [this] {
        if (m_retry)
            m_retry();
        else
            load(m_load->wanted().page);
    });
    disableWhileRunning(m_load, {m_failureLine->retry()});
    redraw();
}

void RecordListView::addFilterActions(AppBar *bar) {
    connect(bar->addAction(Symbol::Calendar, QStringLiteral("Filter by Date")), &QToolButton::clicked, this,
            [this] { selectDateRange(); });
    connect(bar->addAction(Symbol::ClearFilter, QStringLiteral("Clear Filters")), &QToolButton::clicked, this,
            &RecordListView::clearFilters);
}

void RecordListView::addExportBar(LoadingOverlay &overlay) {
    if (m_exportBar) return;
    m_exports = new SheetExportWorkflow(m_context, this);
    m_exportBar = new SheetExportBar(
        m_exports, overlay, [this](SheetFormat format) { m_exports->startList(exportedList(), format); }, this);
    auto *box = static_cast<QVBoxLayout *>(layout());
    box->insertWidget(box->indexOf(m_dateLine) + 1, m_exportBar);
}

ListExport RecordListView::exportedList() const {
    // The page number has no effect on the export: just the table and the filters are taken from
    // this query.
    const AdminListQuery query = m_setup.query(m_searchText, m_range, 0);
    ListExport list;
    list.table = query.table;
    list.filters = query.filters;
    if (m_setup.narrow) {
        // The search text and the range are captured by value, so a filter changed later does not
        // alter what an export already started selects.
        list.narrow = [narrow = m_setup.narrow, search = m_searchText, range = m_range](const Json &rows) {
            return narrow(rows, search, range);
        };
    }
    list.columns = m_setup.exportColumns;
    list.fileName = m_setup.exportName;
    list.sheetName = m_setup.exportName;
    return list;
}

void RecordListView::useSearchField(QLineEdit *field) {
    m_search = field;
    // Every change counts, also one that leaves the text as it was (it returns to the first
    // page).
    connect(field, &QLineEdit::textChanged, this, &RecordListView::searchChanged);
    connect(field, &QLineEdit::textEdited, this, &RecordListView::searchChanged);
}

void RecordListView::reload() {
    // Without backend paging the query gets page 0, while m_pageIndex keeps the place in view;
    // narrow() pulls it back if rows have gone.
    load(m_setup.paging == RecordListSetup::Paging::Backend ? m_pageIndex : 0);
}

void RecordListView::load(int page) {
    m_loading = true;
    redraw();
    m_load->follow(m_setup.query(m_searchText, m_range, page));
}

void RecordListView::showLoading() {
    m_loading = true;
    redraw();
}

void RecordListView::showFailure(const QString &message) {
    m_failure = message;
    m_loading = false;
    // Draws the rows of the last successful load again below the failure line, or the blank pane
    // when no load has succeeded yet.
    narrow();
    emit fetchFinished();
}

void RecordListView::showRows(Json rows, qint64 total) {
    m_rows = rows.is_array() ? std::move(rows) : Json::array();
    // A negative total means that the rows are their own count. It is read from m_rows because
    // `rows` may have been moved from by now.
    m_total = total < 0 ? qint64(m_rows.size()) : total;
    m_loaded = true;
    m_failure.clear();
    m_loading = false;
    narrow();
}

void RecordListView::narrow() {
    const Json narrowed = m_setup.narrow ? m_setup.narrow(m_rows, m_searchText, m_range) : m_rows;
    if (m_setup.paging == RecordListSetup::Paging::Screen) {
        m_count = qint64(narrowed.size());
        // Deleting the single row on the third page of 21 leaves 20 rows and two pages, so index 2
        // becomes min(2, 1) = 1. The inner max keeps an empty list at index 0 instead of -1.
        m_pageIndex = std::min(m_pageIndex, std::max(0, pageCount(m_count) - 1));
        m_shown = pageOf(narrowed, m_pageIndex);
    } else {
        m_count = m_total;
        m_shown = narrowed;
    }
    redraw();
}

void RecordListView::searchChanged(const QString &text) {
    const bool same = text == m_searchText;
    m_searchText = text;
    // Typing sends both signals: the second one finds nothing left to do.
    if (same && m_pageIndex == 0) return;
    filtersChanged();
}

void RecordListView::filtersChanged() {
    if (m_setup.filtersOnBackend) {
        // Set before the load, so that the second signal of the same keystroke finds the same text
        // on page 0 and returns in searchChanged() instead of loading again.
        m_pageIndex = 0;
        load(0);
        return;
    }
    // With backend paging and filters on the screen the page stays: the filters narrow just the
    // rows of the loaded page, and the count remains the backend's.
    if (m_setup.paging == RecordListSetup::Paging::Screen) m_pageIndex = 0;
    narrow();
}

void RecordListView::setSearchText(const QString &text) {
    // Goes through the field, whose textChanged then leads to searchChanged(); a list without a
    // search field ignores the call.
    if (m_search) m_search->setText(text);
}

DateRangeDialog *RecordListView::selectDateRange() {
    return DateRangeDialog::pick(this, offeredDays(5), [this](DateRange r) { setDateRange(r); });
}

void RecordListView::setDateRange(const DateRange &range) {
    m_range = range;
    filtersChanged();
}

void RecordListView::clearFilters() {
    m_searchText.clear();
    m_range.reset();
    if (m_search) {
        // Unblocked, clearing the field would run searchChanged() and could apply the filters once
        // more before the call below.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    filtersChanged();
}

void RecordListView::nextPage() {
    if (!hasNextPage(m_pageIndex, m_count)) return;
    if (m_setup.paging == RecordListSetup::Paging::Backend) return load(m_pageIndex + 1);
    ++m_pageIndex;
    narrow();
}

void RecordListView::previousPage() {
    if (!hasPreviousPage(m_pageIndex)) return;
    if (m_setup.paging == RecordListSetup::Paging::Backend) return load(m_pageIndex - 1);
    --m_pageIndex;
    narrow();
}

QString RecordListView::dateLine() const {
    // isHidden() tells whether the line itself was hidden, so the answer is right even while the
    // window is not on screen.
    return m_dateLine->isHidden() ? QString() : m_dateLine->text();
}

void RecordListView::redraw() {
    // While loading, the progress indicator takes the list's place; the search field stays
    // usable, so that typing goes on while a load runs.
    m_failureLine->showFailure(m_loading ? QString() : m_failure);
    m_dateLine->setVisible(m_range.has_value());
    if (m_range) m_dateLine->setText(m_setup.datePrefix + formatRange(*m_range));
    // Returns before the tiles are touched: the old ones stay behind the indicator until the load
    // ends.
    if (m_loading) {
        m_stack->setCurrentIndex(Loading);
        m_paging->hide();
        return;
    }
    if (m_search && m_search->text() != m_searchText) {
        const QSignalBlocker quiet(m_search);
        m_search->setText(m_searchText);
    }
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater() acts only once control is back in the event loop, so the old tile is
            // hidden now to keep it from showing among the new ones. The layout item from takeAt()
            // is ours to delete.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const Json &row : m_shown) {
        QWidget *tile = m_setup.tile(row);
        m_list->addWidget(tile);
        tile->show(); // at once, not when the layout gets round to it
    }
    m_list->addStretch();
    // m_loaded is tested first: before any load has succeeded, the empty text would claim that
    // there are no records.
    m_stack->setCurrentIndex(!m_loaded ? Blank : m_shown.empty() ? Empty : List);
    m_paging->setVisible(m_setup.paging != RecordListSetup::Paging::None && m_count > kPageSize);
    m_paging->show(m_pageIndex, m_count, hasPreviousPage(m_pageIndex), hasNextPage(m_pageIndex, m_count));
    if (m_bottomRoom) {
        // The paging row, centred, shares the band of the floating button at the right: the
        // list keeps the height the row would leave empty.
        const int room = m_paging->isHidden()
                             ? m_setup.bottomRoom
                             : std::max(0, m_setup.bottomRoom - m_paging->sizeHint().height() - layout()->spacing());
        // With a bottomRoom of 76, a paging row 40 high and a spacing of 10, a room of 26 remains.
        // A spacer already in a layout takes its new size only after the layout is invalidated.
        m_bottomRoom->changeSize(0, room, QSizePolicy::Minimum, QSizePolicy::Fixed);
        layout()->invalidate();
    }
}

} // namespace tolvane
