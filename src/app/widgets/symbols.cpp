/*
 * Paints two symbols in a given colour on transparent pixmaps, with lengths as fractions of the
 * size so that each symbol scales as a whole.
 */
#include "widgets/symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace tolvane {

namespace {
QPixmap canvas(int size) {
    QPixmap pixmap(size, size);
    // The contents of a new pixmap are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}
} // namespace

QPixmap clockLockSymbol(int size, QColor color) {
    QPixmap pixmap = canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen pen(color, s * 0.07, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QRectF clock(s * 0.05, s * 0.05, s * 0.62, s * 0.62);
    p.drawEllipse(clock);
    const QPointF c = clock.center();
    p.drawLine(c, c + QPointF(0, -s * 0.2));
    p.drawLine(c, c + QPointF(s * 0.14, 0));
    // The lock over the clock's lower right.
    const QRectF body(s * 0.52, s * 0.62, s * 0.42, s * 0.32);
    p.setPen(QPen(color, s * 0.06));
    p.setBrush(Qt::NoBrush);
    // The shackle is the upper half of an ellipse. At size 100 it ends at y = 61, just above the
    // body's top at 62, and the pen, 6 wide, reaches into the body.
    p.drawArc(QRectF(body.left() + s * 0.08, body.top() - s * 0.17, s * 0.26, s * 0.32), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(body, s * 0.05, s * 0.05);
    return pixmap;
}

QPixmap peopleSymbol(int size, QColor color) {
    QPixmap pixmap = canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal s = size;
    QColor back = color;
    back.setAlphaF(0.55);
    auto person = [&](qreal x, QColor fill) {
        p.setBrush(fill);
        p.drawEllipse(QPointF(x, s * 0.32), s * 0.14, s * 0.14);
        QPainterPath shoulders;
        shoulders.addRoundedRect(QRectF(x - s * 0.24, s * 0.52, s * 0.48, s * 0.36), s * 0.18, s * 0.18);
        p.drawPath(shoulders);
    };
    // The paler figure goes first so that the front one covers it where they overlap: at size 100
    // their shoulders run from 40 to 88 and from 16 to 64.
    person(s * 0.64, back);
    person(s * 0.40, color);
    return pixmap;
}

} // namespace tolvane
