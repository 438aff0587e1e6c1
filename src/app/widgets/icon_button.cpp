/*
 * Sets up a flat, fixed-size tool button whose look comes from a style sheet limited to its own
 * object name.
 */
#include "app/widgets/icon_button.h"

#include "app/widgets/theme.h"

namespace tolvane {

IconButton::IconButton(Symbol symbol, const QColor &ink, const QString &name, QWidget *parent) : QToolButton(parent) {
    const ColorScheme &c = appColors();
    setObjectName(QStringLiteral("iconButton"));
    setFixedSize(kSide, kSide);
    setIconSize(QSize(22, 22));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral("QToolButton#iconButton { border: none; background: transparent;"
                                 "  border-radius: %1px; padding: 0; }"
                                 "QToolButton#iconButton:hover { background: rgba(0, 0, 0, 20); }"
                                 "QToolButton#iconButton:focus { border: 2px solid %2; }")
                      .arg(kSide / 2)
                      .arg(c.primary.name()));
    // Drawn at 22, the icon size set above, so the symbol fills it.
    setIcon(symbolIcon(symbol, ink, 22));
    setToolTip(name);
    setAccessibleName(name);
}

} // namespace tolvane
