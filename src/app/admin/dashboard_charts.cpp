#include "app/admin/dashboard_charts.h"

#include "app/admin/admin_widgets.h"
#include "core/admin/admin_rules.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCursor>
#include <QPieSeries>
#include <QPieSlice>
#include <QToolTip>
#include <QValueAxis>
#include <cmath>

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

// The chart is handed to the view's constructor: a view made without one creates a chart of
// its own, which setChart() would release without deleting.
DashboardBarChart::DashboardBarChart(double value, QColor color, QWidget *parent) : QChartView(new QChart, parent) {
    QChart *chart = this->chart();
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
    categories->setLabelsVisible(false);
    categories->setGridLineVisible(false);
    m_axis = new QValueAxis;
    m_axis->setRange(std::min(0.0, value), barAxisTop(value));
    m_axis->setTitleVisible(false);
    m_axis->setGridLineVisible(true);
    // Grid lines at round steps from 0 (about four of them below the top).
    const double top = barAxisTop(value);
    const double raw = (top - std::min(0.0, value)) / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    const double step = (n <= 1 ? 1 : n <= 2 ? 2 : n <= 2.5 ? 2.5 : n <= 5 ? 5 : 10) * magnitude;
    m_axis->setTickType(QValueAxis::TicksDynamic);
    m_axis->setTickAnchor(0);
    m_axis->setTickInterval(step);
    const int decimals = step == std::floor(step) ? 0 : step * 10 == std::floor(step * 10) ? 1 : 2;
    m_axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
    chart->addAxis(categories, Qt::AlignBottom);
    chart->addAxis(m_axis, Qt::AlignLeft);
    series->attachAxis(categories);
    series->attachAxis(m_axis);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setMinimumHeight(200);
    // The touch feedback: the bar's value while the pointer rests on it.
    connect(m_set, &QBarSet::hovered, this, [this](bool on, int index) {
        if (on)
            QToolTip::showText(QCursor::pos(), formatMetric(m_set->at(index)), this);
        else
            QToolTip::hideText();
    });
}

double DashboardBarChart::value() const {
    return m_set->at(0);
}
double DashboardBarChart::axisTop() const {
    return m_axis->max();
}

IncomeExpenseRing::IncomeExpenseRing(double income, double expenses, QWidget *parent) : QChartView(new QChart, parent) {
    QChart *chart = this->chart();
    plainChart(chart);
    m_series = new QPieSeries;
    m_series->setHoleSize(0.38);
    m_series->setPieSize(0.95);
    const struct {
        const char *name;
        double total, other;
        QColor color;
    } sections[] = {{"Income", income, expenses, chipGreen()},
                    {"Expenses", expenses, income, QColor(0xC6, 0x28, 0x28)}};
    for (const auto &s : sections) {
        const QString label = ringLabel(QString::fromLatin1(s.name), s.total, s.other);
        m_labels << label;
        // Drawn as two centred lines (the renderer takes markup, not line breaks).
        auto *slice =
            m_series->append(label.isEmpty() ? QString()
                                             : QStringLiteral("<center>%1</center>")
                                                   .arg(label.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))),
                             std::max(0.0, s.total));
        slice->setColor(s.color);
        slice->setBorderColor(s.color);
        slice->setBorderWidth(0);
        slice->setLabelColor(Qt::white);
        QFont f = slice->labelFont();
        f.setBold(true);
        f.setPointSize(10);
        slice->setLabelFont(f);
        slice->setLabelPosition(QPieSlice::LabelInsideHorizontal);
        slice->setLabelVisible(!slice->label().isEmpty());
    }
    chart->addSeries(m_series);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setMinimumHeight(300);
}

QList<double> IncomeExpenseRing::values() const {
    QList<double> out;
    for (QPieSlice *s : m_series->slices())
        out << s->value();
    return out;
}

QStringList IncomeExpenseRing::labels() const {
    return m_labels;
}

} // namespace tolvane
