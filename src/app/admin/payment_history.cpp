/*
 * Loads in two steps: first the current user, then the transactions carrying that user's id. The
 * page drives the list's indicator and failure line during the first step, and the list takes over
 * for the second. Everything arrives as one unpaged list, and the date range narrows it on the
 * screen without another load.
 */
#include "app/admin/payment_history.h"

#include "app/admin/admin_widgets.h"
#include "app/admin/record_list_view.h"
#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/widgets/app_bar.h"
#include "core/app_context.h"
#include "core/base/display_format.h"
#include "core/session/account_workflows.h"

#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {

QWidget *paymentTile(const Json &record) {
    const QString title =
        textOr(record, "userName") + QStringLiteral(" \u2022 ") + formatMoneyText(textOr(record, "amount"));
    const QString subtitle = textOr(record, "details") + QStringLiteral("\nDate: ") + recordDay(record);
    const QString status = textOr(record, "status");
    // Here "APPROVED" in capitals earns the green chip; any other status, an empty one included,
    // gets the orange.
    return recordTile(
        title, subtitle,
        {statusChip(formatStatus(status), status == QLatin1String("APPROVED") ? chipGreen() : chipOrange())});
}

} // namespace

PaymentHistory::PaymentHistory(MyApp &app, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Payment History"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("Payment History"), this, AppBar::Tone::Primary);
    connect(bar->addBackButton(), &QToolButton::clicked, this, [&app] { app.pop(); });
    outer->addWidget(bar);

    RecordListSetup setup;
    setup.noun = QStringLiteral("payments");
    setup.emptyText = QStringLiteral("No payment records found.");
    setup.dateFilter = true;
    // The filter always carries the user's id: the list loads once the user has.
    setup.query = [this](const QString &, const std::optional<DateRange> &, int) {
        AdminListQuery query;
        query.table = QStringLiteral("transactions");
        // Read from m_user when the query is built, not when this function is set up, so the id is
        // the one from the latest user load.
        query.filters["userId"] = toStd(textOr(m_user, "id"));
        return query;
    };
    // The list has no search hint and so no field; the range is the single filter that counts.
    setup.narrow = [](const Json &rows, const QString &, const std::optional<DateRange> &range) {
        return filterByRange(rows, range);
    };
    setup.tile = paymentTile;
    m_list = new RecordListView(app.context(), std::move(setup), this);
    outer->addWidget(m_list, 1);
    m_list->addFilterActions(bar);

    m_userLoad = new AccountLoadWorkflow(app.context(), this);
    connect(m_userLoad, &AccountLoadWorkflow::finished, this, [this](const Json &user) {
        // Must be stored before the reload, because the query reads the id from it.
        m_user = user;
        m_list->reload();
    });
    connect(m_userLoad, &Workflow::failed, this, [this](const QString &message) {
        m_list->showFailure(QStringLiteral("Failed to load user data: ") + message);
    });
    // Again from where it failed: the user when that failed, else the transactions.
    m_list->setRetry([this] {
        // An empty id means the user has not been loaded, and a transaction query would have
        // nothing to filter by. With an id in hand, the first step need not be repeated.
        if (textOr(m_user, "id").isEmpty())
            getUserData();
        else
            m_list->reload();
    });
    // The list ties this button to its own load; the user load is separate and needs the same tie.
    disableWhileRunning(m_userLoad, {m_list->failureLine()->retry()});
    QTimer::singleShot(0, this, [this] { getUserData(); });
}

void PaymentHistory::getUserData() {
    // The indicator appears just for a start that was accepted, whose end then clears it through
    // the finished or failed handler.
    if (m_userLoad->start()) m_list->showLoading();
}

} // namespace tolvane
