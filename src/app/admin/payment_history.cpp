#include "admin/payment_history.h"

#include "admin/admin_widgets.h"
#include "admin/admin_workflows.h"
#include "admin/date_range_dialog.h"
#include "app_context.h"
#include "frame/my_app.h"
#include "frame/workflow_controls.h"
#include "session/account_workflows.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {
enum Pane { Loading, Empty, List, Blank };
}

PaymentHistory::PaymentHistory(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Payment History"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new PrimaryBar(QStringLiteral("Payment History"), this);
    connect(bar->addBackButton(), &QToolButton::clicked, this, [this] { m_app.pop(); });
    connect(bar->addAction(AdminSymbol::Calendar, QStringLiteral("Filter by Date")), &QToolButton::clicked, this,
            [this] { selectDateRange(); });
    connect(bar->addAction(AdminSymbol::ClearFilter, QStringLiteral("Clear Filters")), &QToolButton::clicked, this,
            &PaymentHistory::clearFilters);
    outer->addWidget(bar);

    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 14, 20, 12);
    layout->setSpacing(10);
    m_dateLine = dateFilterLine(content);
    layout->addWidget(m_dateLine);
    m_failureLine = new FailureLine(content);
    layout->addWidget(m_failureLine);
    m_stack = new QStackedWidget(content);
    m_stack->addWidget(loadingPane(m_stack));
    m_stack->addWidget(centredText(QStringLiteral("No payment records found."), m_stack));
    QWidget *scroll = recordList(m_list, QMargins(0, 0, 0, 0), m_stack);
    m_stack->addWidget(scroll);
    m_stack->addWidget(new QWidget(m_stack)); // a failed first load: nothing but the failure line
    layout->addWidget(m_stack, 1);
    outer->addWidget(content, 1);

    m_userLoad = new AccountLoadWorkflow(m_app.context(), this);
    m_listLoad = new AdminListWorkflow(m_app.context(), QStringLiteral("payments"), this);
    connect(m_userLoad, &AccountLoadWorkflow::finished, this, [this](const Json &user) {
        m_user = user;
        fetchIncome();
    });
    connect(m_userLoad, &Workflow::failed, this, [this](const QString &message) {
        m_failure = QStringLiteral("Failed to load user data: ") + message;
        m_loading = false;
        _redraw();
        emit fetchFinished();
    });
    connect(m_listLoad, &AdminListWorkflow::finished, this, [this](const AdminListPage &page) {
        m_records = page.records;
        m_loaded = true;
        m_failure.clear();
        m_loading = false;
        applyFilters();
        emit fetchFinished();
    });
    connect(m_listLoad, &Workflow::failed, this, [this](const QString &message) {
        m_failure = message;
        m_loading = false;
        applyFilters();
        emit fetchFinished();
    });
    // Again from where it failed: the user when that failed, else the transactions.
    connect(m_failureLine->retry(), &QPushButton::clicked, this, [this] {
        if (textOr(m_user, "id").isEmpty())
            getUserData();
        else
            fetchIncome();
    });
    disableWhileRunning(m_userLoad, {m_failureLine->retry()});
    disableWhileRunning(m_listLoad, {m_failureLine->retry()});
    _redraw();
    QTimer::singleShot(0, this, [this] { getUserData(); });
}

// The current user first, then that user's transactions: the filter always carries the id.
void PaymentHistory::getUserData() {
    if (!m_userLoad->start()) return;
    m_loading = true;
    _redraw();
}

void PaymentHistory::fetchIncome() {
    m_loading = true;
    _redraw();
    AdminListQuery query;
    query.table = QStringLiteral("transactions");
    query.filters["userId"] = toStd(textOr(m_user, "id"));
    m_listLoad->follow(query);
}

void PaymentHistory::showRecords(Json records) {
    m_records = records.is_array() ? std::move(records) : Json::array();
    m_loaded = true;
    m_failure.clear();
    m_loading = false;
    applyFilters();
}

void PaymentHistory::applyFilters() {
    m_shown = filterByRange(m_records, m_range);
    _redraw();
}

DateRangeDialog *PaymentHistory::selectDateRange() {
    return DateRangeDialog::pick(this, offeredDays(5), [this](DateRange r) { setDateRange(r); });
}

void PaymentHistory::setDateRange(const DateRange &range) {
    m_range = range;
    applyFilters();
}

void PaymentHistory::clearFilters() {
    m_range.reset();
    applyFilters();
}

QString PaymentHistory::dateLine() const { return m_dateLine->isHidden() ? QString() : m_dateLine->text(); }

QWidget *PaymentHistory::buildIncomeTile(const Json &record) {
    const QString title = textOr(record, "userName") + QStringLiteral(" \u2022 $") + textOr(record, "amount");
    const QString subtitle = textOr(record, "details") + QStringLiteral("\nDate: ") + recordDay(record);
    const QString status = textOr(record, "status");
    return recordTile(title, subtitle, {statusChip(status, status == QLatin1String("APPROVED") ? chipGreen() : chipOrange())});
}

void PaymentHistory::_redraw() {
    m_dateLine->setVisible(m_range.has_value() && !m_loading);
    if (m_range) m_dateLine->setText(QStringLiteral("Filtered by date: ") + formatRange(*m_range));
    m_failureLine->showFailure(m_loading ? QString() : m_failure);
    if (m_loading) {
        m_stack->setCurrentIndex(Loading);
        return;
    }
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!m_loaded) {
        m_stack->setCurrentIndex(Blank);
        return;
    }
    if (m_shown.empty()) {
        m_stack->setCurrentIndex(Empty);
        return;
    }
    for (const Json &record : m_shown) {
        QWidget *tile = buildIncomeTile(record);
        m_list->addWidget(tile);
        tile->show(); // at once, not when the layout gets round to it
    }
    m_list->addStretch();
    m_stack->setCurrentIndex(List);
}

} // namespace tolvane
