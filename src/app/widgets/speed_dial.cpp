#include "widgets/speed_dial.h"

#include "frame/theme.h"

#include <QEvent>

namespace tolvane {

SpeedDial::SpeedDial(QWidget *host) : QToolButton(host), m_menu(new QMenu(this)) {
    setText(QStringLiteral("+"));
    setToolTip(tr("Export"));
    setAccessibleName(tr("Export"));
    setFixedSize(56, 56);
    setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-radius: 16px;"
                                 " font-size: 28px; font-weight: 600; }"
                                 "QToolButton:hover { background: %3; }")
                      .arg(appColors().primaryContainer.name(), appColors().onPrimaryContainer.name(),
                           appColors().primaryContainer.darker(108).name()));
    connect(this, &QToolButton::clicked, this, &SpeedDial::openMenu);
    host->installEventFilter(this);
    place();
    raise();
}

QAction *SpeedDial::addAction(const QString &text) { return m_menu->addAction(text); }

void SpeedDial::clearActions() { m_menu->clear(); }

QAction *SpeedDial::action(const QString &text) const {
    for (QAction *a : m_menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// The menu opens upwards, its right edge on the button's.
void SpeedDial::openMenu() {
    const QSize size = m_menu->sizeHint();
    m_menu->popup(mapToGlobal(QPoint(width() - size.width(), -size.height() - 8)));
}

bool SpeedDial::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QToolButton::eventFilter(watched, event);
}

void SpeedDial::place() {
    if (QWidget *host = parentWidget()) {
        move(host->width() - width() - 24, host->height() - height() - 24);
        raise();
    }
}

} // namespace tolvane
