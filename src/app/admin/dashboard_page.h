#pragma once

#include "app/admin/admin_widgets.h"
#include "core/admin/admin_rules.h"
#include "core/json/json.h"

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QGridLayout;
class QStackedWidget;
class QVBoxLayout;
class QLabel;

namespace tolvane {

class MyApp;
class DashboardBarChart;
class IncomeExpenseBars;
class DateRangeDialog;
class DashboardWorkflow;
class FailureLine;

// The admin panel's first tab: totals of users, income and expenses, and four charts each
// narrowed by a date range of its own. Loads the three tables once when created; writes
// nothing.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    enum Chart { UsersChart, IncomeChart, ExpensesChart, CompareChart };

    explicit DashboardPage(MyApp &app, QWidget *parent = nullptr);

    void fetchAllData();
    // Opens the date-range picker; `chosen` gets the range after "Save", nothing on cancel.
    DateRangeDialog *pickDateRange(std::function<void(DateRange)> chosen);
    void setRange(Chart chart, const DateRange &range);
    // Shows the three tables as a fetch would (the screenshots' fixture data).
    void showData(Json users, const Json &transactions, Json expenses);

    bool loading() const { return m_loading; }
    // The failed load's line (its text and "Retry"); hidden while figures show.
    FailureLine *failureLine() const { return m_failure; }
    const Json &users() const { return m_users; }
    const Json &income() const { return m_income; }
    const Json &expenses() const { return m_expenses; }
    // What the page shows (read from its widgets).
    QStringList metricValues() const;
    DashboardBarChart *barChart(Chart chart) const;
    IncomeExpenseBars *comparison() const { return m_comparison; }
    QString rangeLine(Chart chart) const;
    int metricColumns() const { return m_columns; }

signals:
    void dataLoaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _redraw();
    void _placeMetricCards();
    QWidget *_buildMetricCard(QColor color, Symbol symbol, const QString &title, const QString &value);
    QWidget *_buildChartCard(QWidget *chart, Chart which, const QString &title);
    QWidget *usersBarChart();
    QWidget *incomeBarChart();
    QWidget *expensesBarChart();
    QWidget *incomeVsExpensesChart();
    // "All time", or the range chosen for the chart.
    QString periodOf(Chart chart) const;

    MyApp &m_app;
    Json m_users = Json::array();
    Json m_income = Json::array();
    Json m_expenses = Json::array();
    bool m_loading = true;
    bool m_failed = false;
    FailureLine *m_failure;
    DashboardWorkflow *m_load;
    std::array<std::optional<DateRange>, 4> m_ranges{};
    QStackedWidget *m_stack;
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
    QGridLayout *m_metricGrid = nullptr;
    QList<QWidget *> m_metricCards;
    std::array<DashboardBarChart *, 3> m_bars{};
    IncomeExpenseBars *m_comparison = nullptr;
    std::array<QLabel *, 4> m_rangeLines{};
    int m_columns = 0;
};

} // namespace tolvane
