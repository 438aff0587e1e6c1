#include "admin/payment_history.h"

#include "admin/admin_widgets.h"
#include "admin/date_range_dialog.h"
#include "app_context.h"
#include "error.h"
#include "frame/my_app.h"
#include "net/db.h"
#include "session/session.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {
enum Pane { Loading, Empty, List };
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
    m_stack = new QStackedWidget(content);
    m_stack->addWidget(loadingPane(m_stack));
    QWidget *empty = centredText(QStringLiteral("No payment records found."), m_stack);
    m_emptyText = empty->findChild<QLabel *>();
    m_stack->addWidget(empty);
    QWidget *scroll = recordList(m_list, QMargins(0, 0, 0, 0), m_stack);
    m_stack->addWidget(scroll);
    layout->addWidget(m_stack, 1);
    outer->addWidget(content, 1);
    _redraw();
    QTimer::singleShot(0, this, [this] { getUserData(); });
}

// The current user first, then that user's transactions: the filter always carries the id.
QCoro::Task<> PaymentHistory::getUserData() {
    QPointer<PaymentHistory> self(this);
    Json user;
    try {
        user = co_await m_app.context().session().userData();
    } catch (const std::exception &e) {
        if (!self) co_return;
        m_failure = QStringLiteral("Failed to load user data: ") + errorText(e);
        m_loading = false;
        _redraw();
        emit fetchFinished();
        co_return;
    }
    if (!self) co_return;
    m_user = std::move(user);
    auto fetch = fetchIncome();
    co_await std::move(fetch);
}

QCoro::Task<> PaymentHistory::fetchIncome() {
    QPointer<PaymentHistory> self(this);
    m_loading = true;
    _redraw();
    try {
        GetArgs args;
        args.filters = Json::object();
        args.filters["userId"] = toStd(textOr(m_user, "id"));
        auto request = m_app.context().db().get(QStringLiteral("transactions"), args);
        Json reply = co_await std::move(request);
        if (!self) co_return;
        if (!reply.is_array()) throw Error(QStringLiteral("The reply is not a list of records"));
        m_records = std::move(reply);
        m_failure.clear();
    } catch (const std::exception &e) {
        if (!self) co_return;
        m_failure = QStringLiteral("Failed to load payments: ") + errorText(e);
    }
    m_loading = false;
    applyFilters();
    emit fetchFinished();
}

void PaymentHistory::showRecords(Json records) {
    m_records = records.is_array() ? std::move(records) : Json::array();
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
    if (m_shown.empty()) {
        // A failure to load says so in place of the list.
        m_emptyText->setText(m_failure.isEmpty() || !m_records.empty() ? QStringLiteral("No payment records found.")
                                                                       : m_failure);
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
