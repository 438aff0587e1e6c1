#include "frame/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>

namespace tolvane {

SnackBar::SnackBar(QWidget *host) : QWidget(host), m_label(new QLabel(this)) {
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#snackBar { background: #2f3036; border-radius: 8px; }"
                                 "#snackBar QLabel { color: #f1f0f7; font-size: 14px; }"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(m_label);
    m_label->setWordWrap(true);
    m_label->setAccessibleName(QStringLiteral("Notification"));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    host->installEventFilter(this);
    hide();
}

void SnackBar::showText(const QString &text, int durationMs) {
    m_label->setText(text);
    place();
    show();
    raise();
    m_timer.start(durationMs);
}

void SnackBar::place() {
    const QWidget *host = parentWidget();
    const int width = qMin(host->width() - 32, 560);
    m_label->setFixedWidth(width - 32);
    adjustSize();
    setGeometry((host->width() - width) / 2, host->height() - height() - 16, width, height());
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return false;
}

} // namespace tolvane
