#include "widgets/back_button.h"

#include "frame/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace tolvane {

namespace {

QPixmap arrowPixmap(QColor colour, int size, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const qreal s = size;
    QPainterPath arrow;
    arrow.moveTo(0.80 * s, 0.50 * s);
    arrow.lineTo(0.22 * s, 0.50 * s);
    arrow.moveTo(0.47 * s, 0.25 * s);
    arrow.lineTo(0.22 * s, 0.50 * s);
    arrow.lineTo(0.47 * s, 0.75 * s);
    p.drawPath(arrow);
    return pixmap;
}

} // namespace

BackButton::BackButton(QWidget *parent, QColor colour) : QToolButton(parent) {
    const QColor shade = colour.isValid() ? colour : appColors().onSurface;
    QIcon icon;
    for (qreal ratio : {1.0, 2.0})
        icon.addPixmap(arrowPixmap(shade, 24, ratio));
    setIcon(icon);
    setIconSize(QSize(24, 24));
    setFixedSize(40, 40);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(tr("Back"));
    setAccessibleName(tr("Back"));
    setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 20px; padding: 0; }"
                       "QToolButton:hover, QToolButton:focus { background: rgba(128, 128, 128, 48); }"));
}

} // namespace tolvane
