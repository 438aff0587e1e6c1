/*
 * Shows verified transactions page by page in a RecordListView, which does the loading, paging and
 * export with the functions given to it here. The server picks the page by status and number
 * alone; the search and date range are then applied to the rows already loaded. The page keeps no
 * record state of its own.
 */
#include "app/admin/income_page.h"

#include "app/admin/admin_widgets.h"
#include "app/admin/record_list_view.h"
#include "app/frame/my_app.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/loading_overlay.h"
#include "core/base/display_format.h"

#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {

QWidget *incomeTile(const Json &record) {
    const QString title =
        textOr(record, "userName") + QStringLiteral(" \u2022 ") + formatMoneyText(textOr(record, "amount"));
    const QString subtitle = textOr(record, "details") + QStringLiteral("\nDate: ") + recordDay(record);
    const QString status = textOr(record, "status");
    // Matches the stored spelling exactly, in small letters, unlike the capitals of the expense
    // statuses.
    QLabel *chip = statusChip(formatStatus(status), status == QLatin1String("verified") ? chipGreen() : chipOrange());
    return recordTile(title, subtitle, {chip});
}

} // namespace

IncomePage::IncomePage(MyApp &app, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Income Records"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("Income Records"), this, AppBar::Tone::Pale);
    outer->addWidget(bar);

    RecordListSetup setup;
    setup.noun = QStringLiteral("income records");
    setup.emptyText = QStringLiteral("No income records found.");
    setup.searchHint = QStringLiteral("Search by userName or userId");
    setup.dateFilter = true;
    setup.paging = RecordListSetup::Paging::Backend;
    // Leaves the search and range unused, and filtersOnBackend stays false, so changing a filter
    // starts no load. The paging row keeps the server's count: with 10 of 35 rows loaded and 2
    // matching the search, 2 are shown but the pages still count 35.
    setup.query = [](const QString &, const std::optional<DateRange> &, int page) {
        AdminListQuery query;
        query.table = QStringLiteral("transactions");
        query.filters["status"] = "verified";
        query.paged = true;
        query.page = page;
        return query;
    };
    // The search and the range narrow the page on show.
    setup.narrow = [](const Json &rows, const QString &search, const std::optional<DateRange> &range) {
        return filterIncome(rows, search, range);
    };
    setup.exportColumns = incomeColumns();
    setup.exportName = QStringLiteral("Income records");
    setup.tile = incomeTile;
    m_list = new RecordListView(app.context(), std::move(setup), this);
    m_list->addExportBar(app.overlay());
    outer->addWidget(m_list, 1);
    m_list->addFilterActions(bar);
    // Deferred to the event loop so that the load begins after the constructor has returned.
    QTimer::singleShot(0, m_list, &RecordListView::reload);
}

} // namespace tolvane
