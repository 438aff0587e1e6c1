/*
 * Draws a ring chart by combining a Qt pie series with text items that the class places itself.
 * New values or a new share base go through rebuild, which recreates the slices and their labels,
 * and then through place, which sizes the ring in pixels and puts each label on its slice. A
 * resize needs only place. Slices, labels and values share one index, so place relies on rebuild
 * having run since the values last changed.
 */
#include "app/widgets/pie_chart.h"

#include "app/widgets/chart_text.h"
#include "app/widgets/theme.h"
#include "core/research/response_counts.h"

#include <QChart>
#include <QLegend>
#include <QPieSeries>
#include <QPieSlice>
#include <QtMath>
#include <algorithm>

namespace tolvane {

namespace {

// Sized in pixels rather than points because the ring the text has to fit is measured in pixels
// too.
QFont pixelFont(int px, bool bold) {
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

const QColor kBackground = Qt::white;

} // namespace

MyPieChart::MyPieChart(QList<double> values, QList<QColor> colours, QString title, QWidget *parent, bool animated)
    : QChartView(parent), m_colours(std::move(colours)), m_title(std::move(title)) {
    setFixedHeight(kHeight);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    setAccessibleName(QStringLiteral("Pie chart"));
    setStyleSheet(QStringLiteral("background: transparent;"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(kBackground);
    chart->setBackgroundPen(Qt::NoPen);
    if (animated) {
        chart->setAnimationOptions(QChart::SeriesAnimations);
        chart->setAnimationDuration(150);
    }
    // addSeries hands the series to the chart, so m_series is a plain pointer that the class never
    // deletes.
    m_series = new QPieSeries;
    chart->addSeries(m_series);
    // The view starts with a chart of its own, which it lets go of (without deleting it) when
    // given another.
    QChart *unused = this->chart();
    setChart(chart);
    delete unused;

    // The title's z value of 101 puts it above the section labels, which rebuild gives 100.
    auto *titleItem = new ChartText(m_title, pixelFont(18, true), QColor(0x21, 0x21, 0x21), chart);
    titleItem->setZValue(101);
    m_titleItem = titleItem;
    // Comes last because rebuild and place use the series, the chart and the title item set up
    // above.
    setValues(std::move(values));
}

void MyPieChart::setValues(QList<double> values) {
    m_values = std::move(values);
    rebuild();
    place();
}

// The base stays in force for later setValues calls and changes only the label texts, not the
// sizes of the sections.
void MyPieChart::setShareBase(double base) {
    m_shareBase = base;
    rebuild();
    place();
}

// Labels are items of their own, not part of the series, so clearing the series leaves them
// behind; they are deleted here and the list emptied before new ones are added.
void MyPieChart::rebuild() {
    m_series->clear();
    qDeleteAll(m_labels);
    m_labels.clear();
    double total = 0;
    for (double v : m_values)
        total += v;
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        // Label and slice may use different wholes: values 3 and 2 with a share base of 4 are
        // labelled as 3/4 and 2/4, while the slices take 3/5 and 2/5 of the ring.
        const QString share = pieShareLabel(m_values.at(i), m_shareBase.value_or(total));
        // With a total of 0 every section gets an equal part, so that the ring still shows.
        auto *slice = m_series->append(share, total > 0 ? m_values.at(i) : 1.0);
        slice->setColor(sectionColour(i));
        // A border in the background colour, 2 pixels on each side of every edge: the gap
        // between neighbouring sections.
        slice->setBorderColor(kBackground);
        slice->setBorderWidth(int(kGap));
        slice->setLabelVisible(false);
        auto *label = new ChartText(share, pixelFont(14, true), inkOn(sectionColour(i)), chart());
        label->setZValue(100);
        m_labels << label;
    }
}

QStringList MyPieChart::sectionLabels() const {
    QStringList texts;
    for (QGraphicsItem *item : m_labels)
        texts << static_cast<ChartText *>(item)->text();
    return texts;
}

QColor MyPieChart::sectionColour(qsizetype index) const {
    return colourAt(m_colours, index);
}

QPointF MyPieChart::centre() const {
    return chart()->plotArea().center();
}

void MyPieChart::resizeEvent(QResizeEvent *event) {
    QChartView::resizeEvent(event);
    place();
}

// Qt takes pie and hole sizes as fractions of the plot area's shorter side, so the fixed pixel
// radii are converted here. In a chart of 400 by 320 the outer diameter is 2 * (50 + 70 + 2) =
// 244, giving 244 / 320 = 0.7625, and the hole is 2 * 48 / 320 = 0.3.
void MyPieChart::place() {
    const QSizeF size = chart()->size();
    const qreal outer = kHoleRadius + kSectionWidth + kGap / 2; // the border eats half the gap
    const qreal side = 2 * outer;
    // Without a size yet there is nothing to lay out; resizeEvent calls again once there is.
    if (size.width() < 1 || size.height() < 1) return;
    // The plot area never gets smaller than the ring, so a narrow chart cuts the ring off instead
    // of shrinking it away from the label radius.
    QRectF area(0, 0, std::max(size.width(), side), std::max(size.height(), side));
    chart()->setPlotArea(area);
    const qreal reach = std::min(area.width(), area.height());
    m_series->setPieSize(std::min<qreal>(1.0, side / reach));
    m_series->setHoleSize(std::min<qreal>(1.0, (2 * (kHoleRadius - kGap / 2)) / reach));
    const QPointF c = area.center();
    static_cast<ChartText *>(m_titleItem)->centreOn(c);

    double total = 0;
    for (double v : m_values)
        total += v;
    // Sections start at twelve o'clock and run clockwise, as the renderer draws them.
    qreal angle = 0;
    // Values 1 and 3 span 90 and 270 degrees, so their labels sit at 45 and 225 degrees: upper
    // right and lower left. The angles use the sum of the values, never the share base, to match
    // the slices.
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        const qreal span = total > 0 ? m_values.at(i) / total * 360.0 : 360.0 / qreal(m_values.size());
        const qreal middle = qDegreesToRadians(angle + span / 2);
        const QPointF at(c.x() + labelRadius() * qSin(middle), c.y() - labelRadius() * qCos(middle));
        static_cast<ChartText *>(m_labels.at(i))->centreOn(at);
        angle += span;
    }
}

} // namespace tolvane
