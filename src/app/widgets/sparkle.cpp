/*
 * Paints each icon from scratch on a transparent square pixmap and returns it as a QIcon, keeping
 * no state between calls.
 */
#include "widgets/sparkle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tolvane {

namespace {

// Goes round the four tips, each at distance r from c. The control point of every curve is the
// centre itself, which pulls the sides inwards.
QPainterPath star(QPointF c, qreal r) {
    QPainterPath p;
    p.moveTo(c.x(), c.y() - r);
    p.quadTo(c, QPointF(c.x() + r, c.y()));
    p.quadTo(c, QPointF(c.x(), c.y() + r));
    p.quadTo(c, QPointF(c.x() - r, c.y()));
    p.quadTo(c, QPointF(c.x(), c.y() - r));
    return p;
}

} // namespace

QIcon sparkleIcon(QColor color, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(star(QPointF(size * 0.42, size * 0.58), size * 0.40));
    painter.drawPath(star(QPointF(size * 0.80, size * 0.20), size * 0.18));
    return QIcon(pixmap);
}

QIcon progressIcon(QColor color, int angle, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF r(2, 2, size - 4, size - 4);
    // Arc angles are in sixteenths of a degree and run anticlockwise, so the minus sign makes a
    // growing angle turn clockwise: 90 starts at -1440, six o'clock. The sweep of 270 degrees
    // leaves a quarter open.
    painter.drawArc(r, -angle * 16, 270 * 16);
    return QIcon(pixmap);
}

QIcon menuIcon(QColor color, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, size / 12.0, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        // At size 24 the lines lie at 6.72, 12 and 17.28, evenly about the middle.
        const qreal y = size * (0.28 + 0.22 * i);
        painter.drawLine(QPointF(size * 0.18, y), QPointF(size * 0.82, y));
    }
    return QIcon(pixmap);
}

} // namespace tolvane
