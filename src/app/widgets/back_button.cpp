/*
 * Sets up a 40-pixel square tool button with a back symbol, whose 20-pixel corner radius turns the
 * hover and focus shade into a circle.
 */
#include "app/widgets/back_button.h"

#include "app/widgets/icons.h"
#include "app/widgets/theme.h"

namespace tolvane {

BackButton::BackButton(QWidget *parent, QColor colour) : QToolButton(parent) {
    // A default-constructed QColor is invalid, which selects the theme's text colour.
    const QColor shade = colour.isValid() ? colour : appColors().onSurface;
    setIcon(symbolIcon(Symbol::Back, shade));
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
