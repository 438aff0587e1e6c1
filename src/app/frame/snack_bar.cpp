/*
 * Shows a passing text low in its host and hides it when a single-shot timer ends. Each showText()
 * call sets the text, places the bar, raises it and restarts the timer, so a second text gets its
 * full time.
 */
#include "app/frame/snack_bar.h"

#include <QAccessible>
#include <QHBoxLayout>

namespace tolvane {

namespace {
constexpr int kGap = 16;

// The top of the lowest visible bottom navigation bar in `host`, or its bottom edge.
int bottomOfFreeArea(const QWidget *host) {
    // In a host 800 high with a navigation bar starting at 744, the result is 744; without a
    // visible bar it is 800.
    int bottom = host->height();
    for (const QWidget *bar : host->findChildren<QWidget *>(QStringLiteral("bottomNavigation"))) {
        if (!bar->isVisible()) continue;
        const int top = bar->mapTo(host, QPoint(0, 0)).y();
        if (top > 0) bottom = qMin(bottom, top);
    }
    return bottom;
}
} // namespace

SnackBar::SnackBar(QWidget *host) : FloatingLayer(host), m_label(new QLabel(this)) {
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#snackBar { background: #2f3036; border-radius: 8px; }"
                                 "#snackBar QLabel { color: #f1f0f7; font-size: 14px; }"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(m_label);
    m_label->setWordWrap(true);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        setAccessibleName(QString());
        hide();
    });
    hide();
}

void SnackBar::showText(const QString &text, int durationMs) {
    m_label->setText(text);
    setAccessibleName(text);
    setAccessibleDescription(QStringLiteral("Notification"));
    followActiveWindow();
    place();
    show();
    raise();
    m_timer.start(durationMs);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void SnackBar::place() {
    const QWidget *area = host();
    const int width = qMin(area->width() - 2 * kGap, 560);
    // The 32 is the layout's two side margins of 16. The width must be fixed before adjustSize(),
    // which takes the height from the wrapped text. A host 400 wide gives a bar of 368 and a label
    // of 336.
    m_label->setFixedWidth(width - 32);
    adjustSize();
    setGeometry((area->width() - width) / 2, bottomOfFreeArea(area) - height() - kGap, width, height());
}

} // namespace tolvane
