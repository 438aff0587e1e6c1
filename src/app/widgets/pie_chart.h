#pragma once

#include <QChartView>
#include <QColor>
#include <QList>
#include <QStringList>
#include <optional>

class QGraphicsItem;
class QPieSeries;

namespace tolvane {

// The ring chart of a question's answer counts (320 pixels high): one section per value,
// coloured by position (the colours repeat), each labelled with its share in per cent (one
// decimal; of the sum of the values, or of the share base when one is set) in bold, white or
// black, whichever reads on the section; a hole in the middle with the title over it, gaps
// between the sections, no legend. Without values only the title is drawn.
class MyPieChart : public QChartView {
    Q_OBJECT
public:
    static constexpr int kHeight = 320;
    static constexpr qreal kHoleRadius = 50;
    static constexpr qreal kSectionWidth = 70; // from the hole's edge to the outer edge
    static constexpr qreal kGap = 4;
    static constexpr qreal kLabelOffset = 0.6; // across the section, from its inner edge

    // `animated`: changes of the values move over 150 ms (off for images made off-screen).
    MyPieChart(QList<double> values, QList<QColor> colours, QString title, QWidget *parent = nullptr,
               bool animated = true);

    void setValues(QList<double> values);
    // What the labels are shares of, instead of the sum of the values: the respondents of a
    // question of several choices, whose sections keep their sizes while their labels add up
    // to more than 100 %.
    void setShareBase(double base);

    const QList<double> &values() const { return m_values; }
    QString title() const { return m_title; }
    QPieSeries *series() const { return m_series; }
    QStringList sectionLabels() const;
    QColor sectionColour(qsizetype index) const;
    // The centre of the ring and the distance of the section labels from it.
    QPointF centre() const;
    static qreal labelRadius() { return kHoleRadius + kLabelOffset * kSectionWidth; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void place();

    QList<double> m_values;
    QList<QColor> m_colours;
    QString m_title;
    std::optional<double> m_shareBase;
    QPieSeries *m_series;
    QGraphicsItem *m_titleItem;
    QList<QGraphicsItem *> m_labels;
};

} // namespace tolvane
