/*
 * Paints the symbols as vector shapes and returns them as pixmaps or icons. symbolPixmap()
 * prepares a transparent high-density pixmap, scales the painter from the 24-unit grid to the
 * wanted size and hands it to draw(), which holds the shapes. symbolIcon() runs that twice, the
 * second time with a fainter colour for the disabled state. progressIcon() stands apart: it draws
 * its arc directly in the pixels of the requested size, without the grid.
 */
#include "app/widgets/icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace tolvane {

namespace {

// Device pixels per logical pixel: a symbol of size 24 is stored as 48 × 48 and still lays out as
// 24 × 24.
constexpr qreal kDensity = 2;

// A four-pointed star of radius `r` with concave sides.
QPainterPath star(QPointF c, qreal r) {
    // Runs top, right, bottom, left and back to the top. Using the centre as the control point of
    // the curves pulls the sides inwards.
    QPainterPath p;
    p.moveTo(c.x(), c.y() - r);
    p.quadTo(c, QPointF(c.x() + r, c.y()));
    p.quadTo(c, QPointF(c.x(), c.y() + r));
    p.quadTo(c, QPointF(c.x() - r, c.y()));
    p.quadTo(c, QPointF(c.x(), c.y() - r));
    return p;
}

// Expects a painter already scaled to the grid, with y growing downwards. Pen, brush and font are
// left as the last shape set them, so a caller drawing more than one symbol with a painter must
// save and restore it.
void draw(QPainter &p, Symbol symbol, QColor color) {
    const QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Switches from outlines to solid shapes for the rest of the case. Lines that need the pen
    // must therefore be drawn before this call or set a pen again.
    auto filled = [&] {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
    };
    // `cx` is the middle of the figure and `top` the upper edge of its head. The head covers 8
    // units, and the shoulders curve from top + 16 up to about top + 11.5. The outline pen is put
    // back at the end, which the plus sign of PersonAdd depends on.
    auto person = [&](qreal cx, qreal top) {
        filled();
        p.drawEllipse(QPointF(cx, top + 4), 4, 4);
        QPainterPath body;
        body.moveTo(cx - 7, top + 16);
        body.cubicTo(cx - 7, top + 10, cx + 7, top + 10, cx + 7, top + 16);
        body.closeSubpath();
        p.drawPath(body);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    };
    switch (symbol) {
    case Symbol::Back: {
        p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath arrow;
        arrow.moveTo(19.2, 12);
        arrow.lineTo(5.3, 12);
        // Starts a second stroke for the arrowhead, whose corner lies exactly on the end of the
        // shaft at (5.3, 12).
        arrow.moveTo(11.3, 6);
        arrow.lineTo(5.3, 12);
        arrow.lineTo(11.3, 18);
        p.drawPath(arrow);
        break;
    }
    case Symbol::Menu:
        // The bars lie at y = 6.7, 12 and 17.3, symmetric about the middle of the grid.
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(4.3, 6.7 + 5.3 * i), QPointF(19.7, 6.7 + 5.3 * i));
        break;
    case Symbol::Close:
        p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Symbol::Plus:
        p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Symbol::Search:
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
        // The handle starts where the lens ends on the diagonal: 10 + 6 × 0.707 is about 14.2, and
        // the round cap closes the rest.
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    case Symbol::Edit: {
        QPainterPath pencil;
        pencil.moveTo(4, 20);
        pencil.lineTo(5, 15);
        pencil.lineTo(15.5, 4.5);
        pencil.lineTo(19.5, 8.5);
        pencil.lineTo(9, 19);
        pencil.closeSubpath();
        p.drawPath(pencil);
        p.drawLine(QPointF(13, 7), QPointF(17, 11));
        break;
    }
    case Symbol::Delete:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({QPointF(9.5, 6.5), QPointF(10, 3.5), QPointF(14, 3.5), QPointF(14.5, 6.5)}));
        p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7.2, 20.5), QPointF(16.8, 20.5), QPointF(18, 6.5)}));
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case Symbol::Calendar:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        filled();
        // Two rows of three day squares, at x = 7, 11 and 15 and y = 12.5 and 16.5.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                p.drawRect(QRectF(7 + c * 4, 12.5 + r * 4, 2, 2));
        break;
    case Symbol::ClearFilter:
        p.drawPolygon(QPolygonF({QPointF(3, 4), QPointF(17, 4), QPointF(11.5, 11), QPointF(11.5, 18),
                                 QPointF(8.5, 19.5), QPointF(8.5, 11)}));
        p.drawLine(QPointF(15, 14), QPointF(21, 20));
        p.drawLine(QPointF(21, 14), QPointF(15, 20));
        break;
    case Symbol::ChevronUp:
    case Symbol::ChevronDown: {
        // A smaller y is higher up, so the upward chevron has its tip at 8.5 and its ends at 15.5;
        // the downward one swaps them.
        const qreal tip = symbol == Symbol::ChevronUp ? 8.5 : 15.5, ends = symbol == Symbol::ChevronUp ? 15.5 : 8.5;
        p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(6, ends), QPointF(12, tip), QPointF(18, ends)}));
        break;
    }
    case Symbol::Send:
        filled();
        // The points (3, 10.2), (15, 12) and (3, 13.8) cut a narrow notch into the left side,
        // which gives the solid triangle its fold.
        p.drawPolygon(QPolygonF(
            {QPointF(3, 20), QPointF(21, 12), QPointF(3, 4), QPointF(3, 10.2), QPointF(15, 12), QPointF(3, 13.8)}));
        break;
    case Symbol::Refresh: {
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. This
        // one runs from 60° to 350° and leaves a 70° gap; the arrowhead sits on its 60° end and
        // points clockwise.
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 290 * 16);
        filled();
        p.drawPolygon(QPolygonF({QPointF(13.5, 1.8), QPointF(18.6, 5.6), QPointF(13, 8.8)}));
        break;
    }
    case Symbol::Save:
        p.drawPolygon(QPolygonF({QPointF(4, 4), QPointF(16.5, 4), QPointF(20, 7.5), QPointF(20, 20), QPointF(4, 20)}));
        p.drawRect(QRectF(8, 4, 7, 4.5));
        p.drawRoundedRect(QRectF(7.5, 13, 9, 7), 1, 1);
        break;
    case Symbol::Upload:
    case Symbol::Download: {
        // Both symbols share the shaft and the tray; the arrowhead alone moves, to the top of the
        // shaft at y = 3.5 or its foot at y = 15.
        const bool up = symbol == Symbol::Upload;
        p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
        p.drawPolyline(up ? QPolygonF({QPointF(7, 8.5), QPointF(12, 3.5), QPointF(17, 8.5)})
                          : QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        p.drawPolyline(QPolygonF({QPointF(4, 15.5), QPointF(4, 20), QPointF(20, 20), QPointF(20, 15.5)}));
        break;
    }
    case Symbol::Copy:
        p.drawRoundedRect(QRectF(8.5, 8.5, 11.5, 12.5), 2, 2);
        // The rear sheet is an open line that stops short of the front one. The front sheet has no
        // fill, so a complete outline would show through it.
        p.drawPolyline(
            QPolygonF({QPointF(15.5, 5.5), QPointF(15.5, 3), QPointF(4, 3), QPointF(4, 16.5), QPointF(6, 16.5)}));
        break;
    case Symbol::Share:
        // The links come first because filled() takes the pen away; the discs then cover their
        // ends.
        p.drawLine(QPointF(8, 11), QPointF(16, 6.5));
        p.drawLine(QPointF(8, 13), QPointF(16, 17.5));
        filled();
        p.drawEllipse(QPointF(6, 12), 3, 3);
        p.drawEllipse(QPointF(18, 5.5), 3, 3);
        p.drawEllipse(QPointF(18, 18.5), 3, 3);
        break;
    case Symbol::Document:
        p.drawPolygon(QPolygonF(
            {QPointF(5.5, 2.5), QPointF(14, 2.5), QPointF(18.5, 7), QPointF(18.5, 21.5), QPointF(5.5, 21.5)}));
        p.drawPolyline(QPolygonF({QPointF(13.5, 2.5), QPointF(13.5, 7.5), QPointF(18.5, 7.5)}));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        p.drawLine(QPointF(8.5, 16), QPointF(15.5, 16));
        break;
    case Symbol::List:
        for (int i = 0; i < 3; ++i) {
            const qreal y = 6 + 6 * i;
            p.drawLine(QPointF(8.5, y), QPointF(20, y));
            // A point drawn with a round cap becomes a dot as wide as the pen, here 2 units.
            p.drawPoint(QPointF(4.5, y));
        }
        break;
    case Symbol::Lock:
        // The upper half of an ellipse whose middle is at y = 9. The two short lines carry its
        // ends down to the body at y = 11.
        p.drawArc(QRectF(7.5, 3, 9, 12), 0, 180 * 16);
        p.drawLine(QPointF(7.5, 9), QPointF(7.5, 11));
        p.drawLine(QPointF(16.5, 9), QPointF(16.5, 11));
        filled();
        p.drawRoundedRect(QRectF(4.5, 11, 15, 10.5), 2, 2);
        break;
    case Symbol::Unlock:
        // The shackle lifted out of the body on the right.
        p.drawArc(QRectF(12.5, 2, 9, 12), 0, 180 * 16);
        // Just the left leg reaches the body; the right end of the arc stays free at (21.5, 8).
        p.drawLine(QPointF(12.5, 8), QPointF(12.5, 11));
        filled();
        p.drawRoundedRect(QRectF(4.5, 11, 15, 10.5), 2, 2);
        break;
    case Symbol::Person:
        person(12, 3);
        break;
    case Symbol::PersonAdd:
        person(10, 4);
        p.drawLine(QPointF(19, 5), QPointF(19, 13));
        p.drawLine(QPointF(15, 9), QPointF(23, 9));
        break;
    case Symbol::People: {
        // Two people, the one behind paler.
        p.setPen(Qt::NoPen);
        QColor back = color;
        // Multiplying keeps the two figures distinct in a colour that is already faint: 0.35
        // becomes about 0.19.
        back.setAlphaF(color.alphaF() * 0.55);
        // The rear figure is painted first so that the front one overlaps it; their heads meet
        // between x = 12 and 13.
        for (const auto &[x, fill] : {std::pair{15.4, back}, std::pair{9.6, color}}) {
            p.setBrush(fill);
            p.drawEllipse(QPointF(x, 7.7), 3.4, 3.4);
            QPainterPath shoulders;
            shoulders.addRoundedRect(QRectF(x - 5.8, 12.5, 11.5, 8.6), 4.3, 4.3);
            p.drawPath(shoulders);
        }
        break;
    }
    case Symbol::Mail:
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 6.5), QPointF(12, 13), QPointF(20.5, 6.5)}));
        break;
    case Symbol::Phone:
        p.drawRoundedRect(QRectF(7, 2.5, 10, 19), 2.5, 2.5);
        p.drawLine(QPointF(10.5, 18.5), QPointF(13.5, 18.5));
        break;
    case Symbol::Badge:
        p.drawRoundedRect(QRectF(3.5, 6, 17, 13), 2, 2);
        p.drawEllipse(QPointF(9, 11.5), 2.2, 2.2);
        p.drawLine(QPointF(6, 16), QPointF(12, 16));
        p.drawLine(QPointF(14, 10.5), QPointF(18, 10.5));
        p.drawLine(QPointF(14, 14), QPointF(18, 14));
        break;
    case Symbol::Key:
        p.drawEllipse(QPointF(7.5, 12), 4, 4);
        p.drawLine(QPointF(11.5, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
        p.drawLine(QPointF(15, 12), QPointF(15, 14.5));
        break;
    case Symbol::Dashboard:
        filled();
        // The tiles pair heights of 10 and 6 with a gap of 2, so both columns run from y = 3 to
        // 21.
        p.drawRoundedRect(QRectF(3, 3, 8, 10), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13, 3, 8, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3, 15, 8, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13, 11, 8, 10), 1.5, 1.5);
        break;
    case Symbol::Money:
    case Symbol::MoneyOff: {
        // The sign is text, not a path. Where this font is not available Qt substitutes another,
        // and the shape changes with it.
        QFont f(QStringLiteral("Inter"));
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("$"));
        if (symbol == Symbol::MoneyOff) {
            p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        }
        break;
    }
    case Symbol::Sparkle:
        filled();
        // The centres and radii keep both stars inside the grid: the large one spans x from 0.5 to
        // 19.7, the small one ends at 23.5.
        p.drawPath(star(QPointF(10.1, 13.9), 9.6));
        p.drawPath(star(QPointF(19.2, 4.8), 4.3));
        break;
    case Symbol::ClockLock: {
        // A clock with a lock over its lower right.
        p.setPen(QPen(color, 1.7, Qt::SolidLine, Qt::RoundCap));
        const QRectF clock(1.2, 1.2, 14.9, 14.9);
        p.drawEllipse(clock);
        const QPointF c = clock.center();
        // The hands point up and to the right, showing three o'clock.
        p.drawLine(c, c + QPointF(0, -4.8));
        p.drawLine(c, c + QPointF(3.4, 0));
        const QRectF body(12.5, 14.9, 10.1, 7.7);
        p.setPen(QPen(color, 1.4));
        // The shackle is placed relative to the body, so moving `body` moves the whole lock.
        p.drawArc(QRectF(body.left() + 1.9, body.top() - 4.1, 6.2, 7.7), 0, 180 * 16);
        filled();
        p.drawRoundedRect(body, 1.2, 1.2);
        break;
    }
    }
}

} // namespace

QPixmap symbolPixmap(Symbol symbol, QColor color, int size) {
    QPixmap pixmap(QSize(size, size) * kDensity);
    // Set before the painter is created, so that painting uses logical coordinates from the start.
    pixmap.setDevicePixelRatio(kDensity);
    // A new pixmap has undefined contents; without the fill, the background could show rubbish.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The divisor is a floating-point number on purpose: size 18 gives 0.75, where integer
    // division would give 0.
    p.scale(size / 24.0, size / 24.0);
    draw(p, symbol, color);
    return pixmap;
}

// The disabled pixmap has 35% of the colour's own opacity. Supplying it keeps Qt from generating a
// greyed version from the normal one.
QIcon symbolIcon(Symbol symbol, QColor color, int size) {
    QIcon icon(symbolPixmap(symbol, color, size));
    QColor dim = color;
    dim.setAlphaF(color.alphaF() * 0.35);
    icon.addPixmap(symbolPixmap(symbol, dim, size), QIcon::Disabled);
    return icon;
}

// `angle` is in degrees and turns the arc clockwise as it grows, hence the minus sign: 90 moves
// the start from three to six o'clock. The arc covers 270°. Its inset of 2 leaves room for half
// the pen width, 1.25, and needs a size above 4.
QIcon progressIcon(QColor color, int angle, int size) {
    QPixmap pixmap(QSize(size, size) * kDensity);
    pixmap.setDevicePixelRatio(kDensity);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(2, 2, size - 4, size - 4), -angle * 16, 270 * 16);
    return QIcon(pixmap);
}

} // namespace tolvane
