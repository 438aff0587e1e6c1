#pragma once

#include <QChartView>
#include <QColor>
#include <QStringList>

class QBarSet;
class QValueAxis;
class QPieSeries;

namespace tolvane {

// One bar at position 0 whose height is the value, on a value axis from 0 to the value (to 1
// when the value is 0); no axis titles, grid lines on, no border; hovering shows the value.
class DashboardBarChart : public QChartView {
    Q_OBJECT
public:
    DashboardBarChart(double value, QColor color, QWidget *parent = nullptr);
    double value() const;
    double axisTop() const;

private:
    QBarSet *m_set;
    QValueAxis *m_axis;
};

// The income-versus-expenses ring: income first (green), expenses (red), each labelled with
// its share when its total is above 0; white bold labels, a hole, no gap between sections.
class IncomeExpenseRing : public QChartView {
    Q_OBJECT
public:
    IncomeExpenseRing(double income, double expenses, QWidget *parent = nullptr);
    QList<double> values() const;
    QStringList labels() const;

private:
    QPieSeries *m_series;
    QStringList m_labels;
};

} // namespace tolvane
