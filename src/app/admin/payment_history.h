#pragma once

#include "admin/admin_rules.h"
#include "json/json.h"

#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace tolvane {

class MyApp;
class DateRangeDialog;
class FailureLine;
class AdminListWorkflow;
class AccountLoadWorkflow;

// The logged-in user's own transactions, opened from the account screen above it, narrowed
// on the screen by a date range.
class PaymentHistory : public QWidget {
    Q_OBJECT
public:
    explicit PaymentHistory(MyApp &app, QWidget *parent = nullptr);

    // The current user, then that user's transactions.
    void getUserData();
    void fetchIncome();
    void applyFilters();
    DateRangeDialog *selectDateRange();
    void setDateRange(const DateRange &range);
    void clearFilters();
    // Shows `records` as a fetch would (the screenshots' fixture data).
    void showRecords(Json records);

    bool loading() const { return m_loading; }
    const Json &records() const { return m_records; }
    const Json &shownRecords() const { return m_shown; }
    FailureLine *failureLine() const { return m_failureLine; }
    QString dateLine() const;

signals:
    void fetchFinished();

private:
    QWidget *buildIncomeTile(const Json &record);
    void _redraw();

    MyApp &m_app;
    Json m_user = Json::object();
    Json m_records = Json::array();
    Json m_shown = Json::array();
    std::optional<DateRange> m_range;
    bool m_loading = true;
    // A load has succeeded; the reason the last one failed (empty when it did not).
    bool m_loaded = false;
    QString m_failure;
    AccountLoadWorkflow *m_userLoad;
    AdminListWorkflow *m_listLoad;
    FailureLine *m_failureLine;
    QLabel *m_dateLine;
    QStackedWidget *m_stack;
    QVBoxLayout *m_list;
};

} // namespace tolvane
