#pragma once

#include <QChartView>
#include <QColor>
#include <QStringList>

class QBarSet;
class QBarCategoryAxis;
class QValueAxis;

namespace tolvane {

// One bar whose height is the value, over the period it covers ("All time" or the chosen
// range) on the category axis, with the value axis titled (`axisTitle`); counts get whole
// steps, money the steps that suit it. With nothing to show (a value of 0 or less) the axes
// go and the chart says "No data yet". Hovering shows the value.
class DashboardBarChart : public QChartView {
    Q_OBJECT
public:
    DashboardBarChart(double value, QColor color, const QString &period, const QString &axisTitle, bool money,
                      QWidget *parent = nullptr);
    double value() const;
    double axisTop() const;
    QString period() const;
    // "No data yet" when there is nothing to show, else empty.
    QString emptyText() const;

private:
    QBarSet *m_set;
    QValueAxis *m_axis;
    QBarCategoryAxis *m_categories;
    bool m_money;
};

// Income and expenses of one period side by side: two bars (income green, expenses red) on
// one money axis, a legend naming each with its total in money ("Income: $1,047.00"), and "No
// data yet" when both are 0.
class IncomeExpenseBars : public QChartView {
    Q_OBJECT
public:
    IncomeExpenseBars(double income, double expenses, const QString &period, QWidget *parent = nullptr);
    QList<double> values() const;
    // The legend's entries.
    QStringList labels() const;
    QString emptyText() const;

private:
    QList<QBarSet *> m_sets;
};

} // namespace tolvane
