#include "admin/income_page.h"

#include "admin/admin_widgets.h"
#include "admin/admin_workflows.h"
#include "admin/date_range_dialog.h"
#include "app_context.h"
#include "frame/my_app.h"
#include "frame/theme.h"
#include "frame/workflow_controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {
const QString kTransactions = QStringLiteral("transactions");
enum Pane { Empty, List, Loading, Blank };
} // namespace

IncomePage::IncomePage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Income Records"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new PrimaryBar(QStringLiteral("Income Records"), this, true);
    connect(bar->addAction(AdminSymbol::Calendar, QStringLiteral("Filter by Date")), &QToolButton::clicked, this,
            [this] { selectDateRange(); });
    connect(bar->addAction(AdminSymbol::ClearFilter, QStringLiteral("Clear Filters")), &QToolButton::clicked, this,
            &IncomePage::clearFilters);
    outer->addWidget(bar);

    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 14, 20, 8);
    layout->setSpacing(10);
    m_search = adminSearchField(QStringLiteral("Search by userName or userId"), content);
    layout->addWidget(m_search);
    m_dateLine = dateFilterLine(content);
    layout->addWidget(m_dateLine);
    m_failureLine = new FailureLine(content);
    layout->addWidget(m_failureLine);
    m_listStack = recordListStack(QStringLiteral("No income records found."), m_list, content);
    m_listStack->addWidget(new QWidget(m_listStack)); // a failed first load: nothing but the failure line
    layout->addWidget(m_listStack, 1);
    m_paging = new PagingRow(content);
    layout->addWidget(m_paging);
    outer->addWidget(content, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchText = text;
        applyFilters();
    });
    connect(m_paging->previous(), &QPushButton::clicked, this, &IncomePage::_previousPage);
    connect(m_paging->next(), &QPushButton::clicked, this, &IncomePage::_nextPage);

    m_listLoad = new AdminListWorkflow(m_app.context(), QStringLiteral("income records"), this);
    connect(m_listLoad, &AdminListWorkflow::finished, this, [this](const AdminListPage &page) {
        m_page = page.records;
        m_total = page.total;
        m_pageIndex = page.query.page;
        m_loaded = true;
        m_failure.clear();
        m_loading = false;
        applyFilters();
        emit fetchFinished();
    });
    // A failed load says so with a "Retry"; the page and the records of the last successful
    // one stay.
    connect(m_listLoad, &Workflow::failed, this, [this](const QString &message) {
        m_failure = message;
        m_loading = false;
        applyFilters();
        emit fetchFinished();
    });
    connect(m_failureLine->retry(), &QPushButton::clicked, this, [this] { _load(m_listLoad->wanted().page); });
    disableWhileRunning(m_listLoad, {m_failureLine->retry()});
    _redraw();
    QTimer::singleShot(0, this, [this] { fetchIncome(); });
}

void IncomePage::fetchIncome() { _load(m_pageIndex); }

void IncomePage::_load(int page) {
    m_loading = true;
    _redraw();
    AdminListQuery query;
    query.table = kTransactions;
    query.filters["status"] = "verified";
    query.paged = true;
    query.page = page;
    m_listLoad->follow(query);
}

void IncomePage::applyFilters() {
    m_shown = filterIncome(m_page, m_searchText, m_range);
    _redraw();
}

DateRangeDialog *IncomePage::selectDateRange() {
    return DateRangeDialog::pick(this, offeredDays(5), [this](DateRange r) { setDateRange(r); });
}

void IncomePage::setDateRange(const DateRange &range) {
    m_range = range;
    applyFilters();
}

void IncomePage::clearFilters() {
    m_searchText.clear();
    m_range.reset();
    const QSignalBlocker quiet(m_search);
    m_search->clear();
    applyFilters();
}

void IncomePage::showPage(Json records, qint64 total) {
    m_page = records.is_array() ? std::move(records) : Json::array();
    m_total = total;
    m_loaded = true;
    m_failure.clear();
    m_loading = false;
    applyFilters();
}

void IncomePage::_nextPage() {
    if (!hasNextPage(m_pageIndex, m_total)) return;
    _load(m_pageIndex + 1);
}

void IncomePage::_previousPage() {
    if (!hasPreviousPage(m_pageIndex)) return;
    _load(m_pageIndex - 1);
}

QString IncomePage::dateLine() const { return m_dateLine->isHidden() ? QString() : m_dateLine->text(); }

QWidget *IncomePage::buildIncomeTile(const Json &record) {
    const QString title = textOr(record, "userName") + QStringLiteral(" \u2022 $") + textOr(record, "amount");
    const QString subtitle = textOr(record, "details") + QStringLiteral("\nDate: ") + recordDay(record);
    const QString status = textOr(record, "status");
    QLabel *chip = statusChip(status, status == QLatin1String("verified") ? chipGreen() : chipOrange());
    return recordTile(title, subtitle, {chip});
}

void IncomePage::_redraw() {
    // While loading, the progress indicator takes the list's place; the search field stays
    // usable, so that typing goes on while a fetch runs.
    m_failureLine->showFailure(m_loading ? QString() : m_failure);
    if (m_loading) {
        m_listStack->setCurrentIndex(Loading);
        m_paging->hide();
        return;
    }
    if (m_search->text() != m_searchText) {
        const QSignalBlocker quiet(m_search);
        m_search->setText(m_searchText);
    }
    m_dateLine->setVisible(m_range.has_value());
    if (m_range) m_dateLine->setText(QStringLiteral("Filtered by date: ") + formatRange(*m_range));
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const Json &record : m_shown) {
        QWidget *tile = buildIncomeTile(record);
        m_list->addWidget(tile);
        tile->show(); // at once, not when the layout gets round to it
    }
    m_list->addStretch();
    m_listStack->setCurrentIndex(!m_loaded ? Blank : m_shown.empty() ? Empty : List);
    m_paging->setVisible(m_total > kPageSize);
    m_paging->show(m_pageIndex, m_total, hasPreviousPage(m_pageIndex), hasNextPage(m_pageIndex, m_total));
}

} // namespace tolvane
