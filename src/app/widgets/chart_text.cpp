/*
 * Paints a text centred in a rectangle that the owner sets, over a rounded box once setBox() has
 * given a valid fill. Owners measure with textSize() first and then call setRect(), or let
 * centreOn() do both.
 */
#include "app/widgets/chart_text.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tolvane {

ChartText::ChartText(QString text, QFont font, QColor colour, QGraphicsItem *parent)
    : QGraphicsItem(parent), m_text(std::move(text)), m_font(std::move(font)), m_colour(colour) {}

void ChartText::setRect(const QRectF &rect) {
    // Must come before m_rect changes, because boundingRect() derives from it and the scene needs
    // the old area to repaint.
    prepareGeometryChange();
    m_rect = rect;
}

void ChartText::centreOn(QPointF point) {
    QRectF r(QPointF(), textSize());
    r.moveCenter(point);
    setRect(r);
}

QSizeF ChartText::textSize() const {
    return QFontMetricsF(m_font).size(0, m_text);
}

void ChartText::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_fill.isValid()) {
        painter->setPen(m_border.isValid() ? QPen(m_border, 1) : QPen(Qt::NoPen));
        painter->setBrush(m_fill);
        // The half-pixel inset centres the 1-pixel border on whole pixels, keeping it sharp under
        // antialiasing.
        painter->drawRoundedRect(m_rect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    painter->setFont(m_font);
    painter->setPen(m_colour);
    const QFontMetricsF metrics(m_font);
    // A single line that does not fit is cut with an ellipsis; several lines are drawn as they are.
    const QString shown = m_text.contains(u'\n') ? m_text : metrics.elidedText(m_text, Qt::ElideRight, m_rect.width());
    painter->drawText(m_rect, Qt::AlignCenter, shown);
    painter->restore();
}

} // namespace tolvane
