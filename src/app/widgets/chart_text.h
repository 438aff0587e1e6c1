#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QString>

namespace tolvane {

// A text drawn by a chart on top of its plot: centred in a rectangle, optionally on a
// rounded box (the permanent tooltips of the bars, their names, the ring's labels and title).
class ChartText : public QGraphicsItem {
public:
    ChartText(QString text, QFont font, QColor colour, QGraphicsItem *parent = nullptr);

    void setBox(QColor fill, QColor border) {
        m_fill = fill;
        m_border = border;
    }
    void setRect(const QRectF &rect);
    // Centres the text's own size on `point`.
    void centreOn(QPointF point);
    QSizeF textSize() const;
    QString text() const { return m_text; }
    QColor colour() const { return m_colour; }
    const QFont &font() const { return m_font; }
    QRectF rect() const { return m_rect; }

    QRectF boundingRect() const override { return m_rect.adjusted(-1, -1, 1, 1); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_colour;
    QColor m_fill;
    QColor m_border;
    QRectF m_rect;
};

} // namespace tolvane
