#include "app/widgets/bar_chart.h"

#include "app/widgets/chart_text.h"
#include "core/research/response_counts.h"

#include <QChart>
#include <QGraphicsPathItem>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QPainterPath>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

constexpr int kTopPad = 8;
constexpr int kRightPad = 12;
constexpr qreal kTipGap = 6;

QFont pixelFont(int px, bool bold = false) {
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

} // namespace

MyBarChart::MyBarChart(QList<double> values, QStringList labels, QList<QColor> colours, QWidget *parent)
    : QChartView(parent), m_values(std::move(values)), m_labels(std::move(labels)), m_colours(std::move(colours)) {
    setFixedHeight(kHeight);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    setAccessibleName(QStringLiteral("Bar chart"));
    setStyleSheet(QStringLiteral("background: transparent;"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const BarAxis scale = barAxis(m_values);
    m_top = scale.top;
    m_step = scale.step;

    auto *chart = new QChart;
    chart->legend()->hide();
    // The renderer lays the plot out (the value labels on the left, half of the top one above
    // the plot); below it stays a band for the bar names.
    chart->setMargins(QMargins(4, kTopPad, kRightPad, int(kLabelBand)));
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setPlotAreaBackgroundVisible(false);
    // The axis's numbers in the locale's form, as the counts ("1,000"); a chart takes the
    // default locale when it is made.
    chart->setLocalizeNumbers(true);

    const qsizetype columns = std::max<qsizetype>(1, m_values.size());
    auto *axisX = new QValueAxis;
    axisX->setRange(-0.5, double(columns) - 0.5);
    axisX->setTickCount(int(columns) + 1);
    axisX->setLabelsVisible(false);
    axisX->setLineVisible(false);
    m_axisY = new QValueAxis;
    m_axisY->setLabelFormat(QStringLiteral("%.0f")); // whole steps: every tick is a whole number
    m_axisY->setLabelsFont(pixelFont(12));
    m_axisY->setLabelsColor(QColor(0x61, 0x61, 0x61));
    m_axisY->setLineVisible(false);
    m_axisY->setGridLinePen(QPen(QColor(0xE0, 0xE0, 0xE0), 1)); // Material grey 300
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    // The axes take their domain from a series; this one has no points of its own.
    auto *anchor = new QLineSeries;
    chart->addSeries(anchor);
    anchor->attachAxis(axisX);
    anchor->attachAxis(m_axisY);
    if (m_top > 0) {
        m_axisY->setRange(0, m_top);
        m_axisY->setTickCount(int(std::lround(m_top / m_step)) + 1);
    } else {
        // Nothing to show: an empty plot without value labels.
        m_axisY->setRange(0, 1);
        m_axisY->setLabelsVisible(false);
    }
    // The view starts with a chart of its own, which it lets go of (without deleting it) when
    // given another.
    QChart *unused = this->chart();
    setChart(chart);
    delete unused;
    connect(chart, &QChart::plotAreaChanged, this, &MyBarChart::place);

    for (qsizetype i = 0; i < m_values.size(); ++i) {
        auto *bar = new QGraphicsPathItem(chart);
        bar->setPen(Qt::NoPen);
        bar->setBrush(barColour(i));
        bar->setZValue(100);
        m_bars << bar;
        auto *tip = new ChartText(tooltipText(i), pixelFont(12, true), Qt::black, chart);
        tip->setBox(QColor(0xF5, 0xF5, 0xF5), QColor(0xE0, 0xE0, 0xE0));
        tip->setZValue(101);
        m_tips << tip;
        auto *name = new ChartText(i < m_labels.size() ? m_labels.at(i) : QString(), pixelFont(12),
                                   QColor(0x42, 0x42, 0x42), chart);
        name->setZValue(100);
        m_names << name;
    }
    place();
}

QStringList MyBarChart::axisLabelTexts() const {
    QStringList texts;
    if (!m_axisY->labelsVisible()) return texts;
    for (int k = 0; k < m_axisY->tickCount(); ++k)
        texts << wholeNumberText(k * m_step);
    return texts;
}

QColor MyBarChart::barColour(qsizetype index) const {
    return colourAt(m_colours, index);
}

// A value without a label gets an empty one, and a value index past the end counts as 0. The index
// must not be negative.
QString MyBarChart::tooltipText(qsizetype index) const {
    return barTooltipText(index < m_labels.size() ? m_labels.at(index) : QString(), m_values.value(index));
}

// The plot is split into equal slots with the bar centred in its slot. With three values in a plot
// 300 wide and 240 high, bar 1 is centred 150 from the left edge; a value of 10 under a top of 12
// makes it 200 high. A top of 0 gives height 0.
QRectF MyBarChart::barRect(qsizetype index) const {
    const QRectF area = chart()->plotArea();
    const qsizetype columns = std::max<qsizetype>(1, m_values.size());
    const qreal slot = area.width() / qreal(columns);
    const qreal centre = area.left() + (qreal(index) + 0.5) * slot;
    const qreal height = m_top > 0 ? m_values.value(index) / m_top * area.height() : 0.0;
    return QRectF(centre - kBarWidth / 2, area.bottom() - height, kBarWidth, height);
}

void MyBarChart::resizeEvent(QResizeEvent *event) {
    QChartView::resizeEvent(event);
    place();
}

void MyBarChart::place() {
    const QRectF area = chart()->plotArea();
    // Before the chart is laid out there is nothing to place against; plotAreaChanged brings a
    // later call.
    if (area.isEmpty()) return;
    const qreal slot = area.width() / qreal(std::max<qsizetype>(1, m_values.size()));
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        const QRectF r = barRect(i);
        QPainterPath path;
        // Half the height caps the radius, so a bar 6 pixels high gets 3 instead of 4.
        const qreal radius = std::min<qreal>(kRadius, r.height() / 2);
        path.addRoundedRect(r, radius, radius);
        static_cast<QGraphicsPathItem *>(m_bars.at(i))->setPath(path);
        auto *tip = static_cast<ChartText *>(m_tips.at(i));
        const QSizeF text = tip->textSize();
        // Leaves 8 pixels at each side of the text and 4 above and below.
        QRectF box(0, 0, text.width() + 16, text.height() + 8);
        box.moveCenter(QPointF(r.center().x(), 0));
        // This sets the final height of the box; the centring before it matters only horizontally.
        box.moveBottom(r.top() - kTipGap);
        tip->setRect(box);
        // The name gets its whole slot, and ChartText shortens a single line that is wider.
        static_cast<ChartText *>(m_names.at(i))
            ->setRect(QRectF(r.center().x() - slot / 2, area.bottom(), slot, kLabelBand));
    }
}

} // namespace tolvane
