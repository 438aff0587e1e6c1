#include "app/widgets/floating_layer.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

namespace tolvane {

FloatingLayer::FloatingLayer(QWidget *home) : QWidget(home), m_home(home) {
    home->installEventFilter(this);
}

void FloatingLayer::followActiveWindow() {
    QWidget *target = QApplication::activeModalWidget();
    if (!target) {
        QWidget *active = QApplication::activeWindow();
        if (qobject_cast<QDialog *>(active)) target = active;
    }
    if (!target || !target->isVisible() || (m_home && target == m_home->window())) target = m_home;
    if (target && target != parentWidget()) moveTo(target);
    raise();
}

void FloatingLayer::moveTo(QWidget *host) {
    const bool shown = isVisible();
    if (QWidget *old = parentWidget(); old && old != m_home) old->removeEventFilter(this);
    setParent(host);
    if (host != m_home) host->installEventFilter(this);
    place();
    if (shown) show();
    raise();
}

bool FloatingLayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched != parentWidget()) return false;
    if (event->type() == QEvent::Resize && isVisible()) place();
    // A dialog that closes takes its children with it when it is deleted: the layer goes home
    // first, still showing what it showed.
    if (event->type() == QEvent::Hide && parentWidget() != m_home && m_home) moveTo(m_home);
    return false;
}

} // namespace tolvane
