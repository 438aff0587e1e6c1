/*
 * Keeps a column of buttons above a main button, pinned to the bottom right corner of the host.
 * addAction() makes an action and its button as a pair at the same index of m_actions and
 * m_buttons, which buttonFor() relies on. Opening, closing, adding and clearing change the size
 * and so end in place(); a resize of the host gets there through the event filter.
 */
#include "widgets/speed_dial.h"

#include "frame/theme.h"

#include <QEvent>
#include <QVBoxLayout>

namespace tolvane {

namespace {
constexpr int kMargin = 24;
} // namespace

SpeedDial::SpeedDial(QWidget *host) : QWidget(host), m_main(new QToolButton(this)) {
    setObjectName(QStringLiteral("speedDial"));
    const ColorScheme &c = appColors();
    // The rules with an object name are more specific and win over the plain QToolButton ones, so
    // the names set on the buttons have to match them.
    setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-radius: 16px; }"
                                 "QToolButton:hover { background: %3; }"
                                 "QToolButton:focus { border: 2px solid %2; }"
                                 "QToolButton#dialAction { background: white; color: %4; border: 1px solid %5;"
                                 "  border-radius: 12px; padding: 8px 16px; font-size: 14px; }"
                                 "QToolButton#dialAction:hover { background: %1; }"
                                 "QToolButton#dialAction:focus { border: 2px solid %4; }"
                                 "QToolButton#dialMain { font-size: 28px; font-weight: 600; }")
                      .arg(c.primaryContainer.name(), c.onPrimaryContainer.name(),
                           c.primaryContainer.darker(108).name(), c.onSurface.name(), c.outlineVariant.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_main->setObjectName(QStringLiteral("dialMain"));
    m_main->setText(QStringLiteral("+"));
    m_main->setToolTip(tr("Export"));
    m_main->setAccessibleName(tr("Export"));
    m_main->setFixedSize(56, 56);
    connect(m_main, &QToolButton::clicked, this, [this] { setOpen(!m_open); });
    layout->addWidget(m_main, 0, Qt::AlignRight);
    host->installEventFilter(this);
    place();
    raise();
}

QAction *SpeedDial::addAction(const QString &text) {
    auto *action = new QAction(text, this);
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("dialAction"));
    button->setDefaultAction(action);
    button->setAccessibleName(text);
    button->setFocusPolicy(Qt::StrongFocus);
    // A button added while the column is closed has to start hidden, or it would appear along with
    // the host.
    button->setVisible(m_open);
    // Connected before the caller gets the action, so the column is already closed when the
    // caller's own handler runs.
    connect(action, &QAction::triggered, this, [this] { setOpen(false); });
    // The column grows upwards: a new action goes above the main button.
    static_cast<QVBoxLayout *>(layout())->insertWidget(int(m_buttons.size()), button, 0, Qt::AlignRight);
    m_actions << action;
    m_buttons << button;
    place();
    return action;
}

void SpeedDial::clearActions() {
    qDeleteAll(m_buttons);
    qDeleteAll(m_actions);
    m_buttons.clear();
    m_actions.clear();
    setOpen(false);
}

// When two actions have the same text, the one added first is found.
QAction *SpeedDial::action(const QString &text) const {
    for (QAction *a : m_actions)
        if (a->text() == text) return a;
    return nullptr;
}

QToolButton *SpeedDial::buttonFor(const QAction *action) const {
    const qsizetype i = m_actions.indexOf(const_cast<QAction *>(action));
    return i < 0 ? nullptr : m_buttons.at(i);
}

void SpeedDial::setOpen(bool open) {
    m_open = open;
    for (QToolButton *b : m_buttons)
        b->setVisible(open);
    m_main->setText(open ? QStringLiteral("×") : QStringLiteral("+"));
    m_main->setToolTip(open ? tr("Close") : tr("Export"));
    m_main->setAccessibleName(m_main->toolTip());
    // Has to follow the visibility changes: hidden buttons take no room in the layout, and place()
    // sizes the dial by what is visible.
    place();
    // Focus moves on only from the main button, to the action just above it; focus elsewhere on
    // the page is left alone.
    if (open && !m_buttons.isEmpty() && m_main->hasFocus()) m_buttons.constLast()->setFocus();
}

bool SpeedDial::eventFilter(QObject *watched, QEvent *event) {
    // The host already has its new size when this event arrives. The event is only observed and
    // still reaches the host.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void SpeedDial::place() {
    if (QWidget *host = parentWidget()) {
        adjustSize();
        // A closed dial of 56 x 56 in a host of 800 x 600 goes to (720, 520).
        move(host->width() - width() - kMargin, host->height() - height() - kMargin);
        raise();
    }
}

} // namespace tolvane
