/*
 * Draws the dashboard's totals as bar charts, each complete once its constructor has run:
 * plainChart strips the chart, bars and axes are added, and showEmpty puts a message in place of
 * the axes when no total is positive. The value axis ends at barAxisTop and gets its grid from
 * roundSteps. The accessors read the chart's own objects, not copies, so they report what is
 * drawn.
 */
#include "app/admin/dashboard_charts.h"

#include "app/admin/admin_widgets.h"
#include "core/admin/admin_rules.h"
#include "core/base/display_format.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCursor>
#include <QLegendMarker>
#include <QToolTip>
#include <QValueAxis>
#include <cmath>

namespace tolvane {

namespace {

constexpr const char *kNoData = "No data yet";

void plainChart(QChart *chart) {
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    chart->setAnimationOptions(QChart::NoAnimation);
    // The axes' numbers in the locale's form, as the totals ("1,000"); a chart takes the
    // default locale when it is made.
    chart->setLocalizeNumbers(true);
}

// Grid lines at round steps from 0, about four of them below `top`; whole steps for counts.
void roundSteps(QValueAxis *axis, double top, bool money) {
    // `top` has to be above 0 for the logarithm. A quarter of it is split into a power of ten and
    // a factor, which is then raised to the next round one: 1000 gives 250 = 2.5 x 100, so the
    // step is 250.
    const double raw = top / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    double step = (n <= 1 ? 1 : n <= 2 ? 2 : n <= 2.5 ? 2.5 : n <= 5 ? 5 : 10) * magnitude;
    // A count axis up to 10 would get 2.5, which becomes 3; one up to 2 would get 0.5, which
    // becomes 1.
    if (!money) step = std::max(1.0, std::round(step));
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    // As many decimals as the step needs: none for 250, one for 2.5, two for 0.25. For 2.5 the
    // label format is then "%.1f".
    const int decimals = step == std::floor(step) ? 0 : step * 10 == std::floor(step * 10) ? 1 : 2;
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

// Nothing to show: no axes, and the chart says so.
void showEmpty(QChart *chart) {
    // Reaches only axes already added to the chart, so it is called after they are. The title is
    // set nowhere else, which is why emptyText() can return it.
    for (QAbstractAxis *axis : chart->axes())
        axis->hide();
    QFont f = chart->titleFont();
    f.setPixelSize(16);
    chart->setTitleFont(f);
    chart->setTitleBrush(QColor(0x5F, 0x5F, 0x66));
    chart->setTitle(QString::fromLatin1(kNoData));
}

void transparentView(QChartView *view, int minimumHeight) {
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    view->setMinimumHeight(minimumHeight);
}

} // namespace

// The chart is handed to the view's constructor: a view made without one creates a chart of
// its own, which setChart() would release without deleting.
DashboardBarChart::DashboardBarChart(double value, QColor color, const QString &period, const QString &axisTitle,
                                     bool money, QWidget *parent)
    : QChartView(new QChart, parent), m_money(money) {
    QChart *chart = this->chart();
    plainChart(chart);
    // Ownership moves on: the series takes the set, the chart takes the series and the axes, and
    // the view owns the chart, so the member pointers need no deleting.
    m_set = new QBarSet(axisTitle);
    m_set->append(value);
    m_set->setColor(color);
    m_set->setBorderColor(color);
    auto *series = new QBarSeries;
    series->append(m_set);
    series->setBarWidth(0.5);
    chart->addSeries(series);
    m_categories = new QBarCategoryAxis;
    m_categories->append(period);
    m_categories->setGridLineVisible(false);
    m_axis = new QValueAxis;
    m_axis->setRange(std::min(0.0, value), barAxisTop(value));
    m_axis->setTitleText(axisTitle);
    m_axis->setGridLineVisible(true);
    // The steps divide the whole span, which is longer than the top alone when the value is
    // negative.
    roundSteps(m_axis, barAxisTop(value) - std::min(0.0, value), money);
    chart->addAxis(m_categories, Qt::AlignBottom);
    chart->addAxis(m_axis, Qt::AlignLeft);
    series->attachAxis(m_categories);
    series->attachAxis(m_axis);
    // Written as a negation so that NaN counts as no data, along with zero and negative values.
    if (!(value > 0)) showEmpty(chart);
    transparentView(this, 200);
    setAccessibleName(value > 0 ? QStringLiteral("%1, %2: %3")
                                      .arg(axisTitle, period, money ? formatMoney(value) : formatCount(qint64(value)))
                                : QStringLiteral("%1, %2: %3").arg(axisTitle, period, QString::fromLatin1(kNoData)));
    // The touch feedback: the bar's value while the pointer rests on it.
    connect(m_set, &QBarSet::hovered, this, [this](bool on, int index) {
        if (on)
            QToolTip::showText(QCursor::pos(),
                               m_money ? formatMoney(m_set->at(index)) : formatCount(qint64(m_set->at(index))), this);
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
QString DashboardBarChart::period() const {
    return m_categories->at(0);
}
QString DashboardBarChart::emptyText() const {
    return chart()->title();
}

IncomeExpenseBars::IncomeExpenseBars(double income, double expenses, const QString &period, QWidget *parent)
    : QChartView(new QChart, parent) {
    QChart *chart = this->chart();
    plainChart(chart);
    auto *series = new QBarSeries;
    series->setBarWidth(0.6);
    const struct {
        const char *name;
        double total;
        QColor color;
    } bars[] = {{"Income", income, chipGreen()}, {"Expenses", expenses, QColor(0xC6, 0x28, 0x28)}};
    for (const auto &b : bars) {
        auto *set = new QBarSet(QStringLiteral("%1: %2").arg(QString::fromLatin1(b.name), formatMoney(b.total)));
        // The axis starts at 0, so a negative total is drawn as an empty bar while the label above
        // keeps its real amount.
        set->append(std::max(0.0, b.total));
        set->setColor(b.color);
        set->setBorderColor(b.color);
        series->append(set);
        m_sets << set;
    }
    chart->addSeries(series);
    auto *categories = new QBarCategoryAxis;
    categories->append(period);
    categories->setGridLineVisible(false);
    auto *axis = new QValueAxis;
    const double top = barAxisTop(std::max(income, expenses));
    axis->setRange(0, top);
    axis->setTitleText(QStringLiteral("US dollars"));
    roundSteps(axis, top, true);
    chart->addAxis(categories, Qt::AlignBottom);
    chart->addAxis(axis, Qt::AlignLeft);
    series->attachAxis(categories);
    series->attachAxis(axis);
    // plainChart hid the legend; here it is needed to tell the two bars apart and to show their
    // totals.
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    // One positive total is enough for a real chart: income 0 with expenses 50 keeps its axes.
    if (!(income > 0) && !(expenses > 0)) showEmpty(chart);
    transparentView(this, 300);
    setAccessibleName(QStringLiteral("Income vs Expenses, %1: %2").arg(period, labels().join(QStringLiteral(", "))));
}

// Bar heights, Income first: a negative total comes back as 0 here, while labels() still gives it
// in full.
QList<double> IncomeExpenseBars::values() const {
    QList<double> out;
    for (QBarSet *s : m_sets)
        out << s->at(0);
    return out;
}

QStringList IncomeExpenseBars::labels() const {
    QStringList out;
    for (QBarSet *s : m_sets)
        out << s->label();
    return out;
}

QString IncomeExpenseBars::emptyText() const {
    return chart()->title();
}

} // namespace tolvane
