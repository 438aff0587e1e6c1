#include "admin/dashboard_charts.h"

#include "admin/admin_rules.h"
#include "admin/admin_widgets.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCursor>
#include <QPieSeries>
#include <QPieSlice>
#include <QToolTip>
#include <QValueAxis>

namespace tolvane {

namespace {
void plainChart(QChart *chart) {
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    chart->setAnimationOptions(QChart::NoAnimation);
}
} // namespace

DashboardBarChart::DashboardBarChart(double value, QColor color, QWidget *parent) : QChartView(parent) {
    auto *chart = new QChart;
    plainChart(chart);
    m_set = new QBarSet(QString());
    m_set->append(value);
    m_set->setColor(color);
    m_set->setBorderColor(color);
    auto *series = new QBarSeries;
    series->append(m_set);
    series->setBarWidth(0.5);
    chart->addSeries(series);
    auto *categories = new QBarCategoryAxis;
    categories->append(QStringLiteral("0"));
    categories->setTitleVisible(false);
    categories->setGridLineVisible(false);
    m_axis = new QValueAxis;
    m_axis->setRange(std::min(0.0, value), barAxisTop(value));
    m_axis->setTitleVisible(false);
    m_axis->setGridLineVisible(true);
    m_axis->setLabelFormat(QStringLiteral("%.0f"));
    m_axis->setTickCount(5);
    chart->addAxis(categories, Qt::AlignBottom);
    chart->addAxis(m_axis, Qt::AlignLeft);
    series->attachAxis(categories);
    series->attachAxis(m_axis);
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setMinimumHeight(200);
    // The touch feedback: the bar's value while the pointer rests on it.
    connect(m_set, &QBarSet::hovered, this, [this](bool on, int index) {
        if (on) QToolTip::showText(QCursor::pos(), formatMetric(m_set->at(index)), this);
        else QToolTip::hideText();
    });
}

double DashboardBarChart::value() const { return m_set->at(0); }
double DashboardBarChart::axisTop() const { return m_axis->max(); }

IncomeExpenseRing::IncomeExpenseRing(double income, double expenses, QWidget *parent) : QChartView(parent) {
    auto *chart = new QChart;
    plainChart(chart);
    m_series = new QPieSeries;
    m_series->setHoleSize(0.45);
    m_series->setPieSize(0.9);
    const struct {
        const char *name;
        double total, other;
        QColor color;
    } sections[] = {{"Income", income, expenses, chipGreen()}, {"Expenses", expenses, income, QColor(0xC6, 0x28, 0x28)}};
    for (const auto &s : sections) {
        auto *slice = m_series->append(ringLabel(QString::fromLatin1(s.name), s.total, s.other), std::max(0.0, s.total));
        slice->setColor(s.color);
        slice->setBorderColor(s.color);
        slice->setBorderWidth(0);
        slice->setLabelColor(Qt::white);
        QFont f = slice->labelFont();
        f.setBold(true);
        f.setPointSize(10);
        slice->setLabelFont(f);
        slice->setLabelPosition(QPieSlice::LabelInsideNormal);
        slice->setLabelVisible(!slice->label().isEmpty());
    }
    chart->addSeries(m_series);
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setMinimumHeight(220);
}

QList<double> IncomeExpenseRing::values() const {
    QList<double> out;
    for (QPieSlice *s : m_series->slices()) out << s->value();
    return out;
}

QStringList IncomeExpenseRing::labels() const {
    QStringList out;
    for (QPieSlice *s : m_series->slices()) out << s->label();
    return out;
}

} // namespace tolvane
