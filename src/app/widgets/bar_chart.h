#pragma once

#include <QChartView>
#include <QColor>
#include <QList>
#include <QRectF>
#include <QStringList>

class QGraphicsItem;
class QValueAxis;

namespace tolvane {

// The bar chart of a question's answer counts (350 pixels high): one bar per value, 22 pixels
// wide with rounded corners, coloured by position (the colours repeat), each with its label and
// value permanently shown above it and its label below it; a value axis from 0 to 1.2 × the
// largest value, labelled every fifth of that as whole numbers. Without values the plot is
// empty.
class MyBarChart : public QChartView {
    Q_OBJECT
public:
    static constexpr int kHeight = 350;
    static constexpr qreal kBarWidth = 22;
    static constexpr qreal kRadius = 4;
    static constexpr qreal kLabelBand = 22;

    MyBarChart(QList<double> values, QStringList labels, QList<QColor> colours, QWidget *parent = nullptr);

    const QList<double> &values() const { return m_values; }
    const QStringList &labels() const { return m_labels; }
    // The value axis: its top and the interval of its labels.
    double axisTop() const { return m_top; }
    double labelInterval() const { return m_step; }
    QValueAxis *valueAxis() const { return m_axisY; }
    // The texts of the value labels, bottom to top.
    QStringList axisLabelTexts() const;
    // What the chart draws for bar `index`.
    QColor barColour(qsizetype index) const;
    QString tooltipText(qsizetype index) const;
    QRectF barRect(qsizetype index) const; // in the chart's coordinates

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QList<double> m_values;
    QStringList m_labels;
    QList<QColor> m_colours;
    double m_top = 0;
    double m_step = 0;
    QValueAxis *m_axisY;
    QList<QGraphicsItem *> m_bars;
    QList<QGraphicsItem *> m_tips;
    QList<QGraphicsItem *> m_names;
};

} // namespace tolvane
