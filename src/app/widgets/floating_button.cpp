/*
 * Keeps a group of buttons at the bottom right corner of a host widget and switches it between
 * closed and open. setOpen() stores the state, and render() turns it into visible buttons, the
 * main button's look and, through place(), a position. m_column follows the layout's order, with
 * the main button after its entries; the buttons made by addAction() are also in m_actionButtons,
 * index for index with m_actions.
 */
#include "app/widgets/floating_button.h"

#include "app/widgets/icons.h"
#include "app/widgets/theme.h"

#include <QAction>
#include <QEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {
constexpr int kMargin = 24;
} // namespace

FloatingButton::FloatingButton(QWidget *host) : QWidget(host), m_main(new QToolButton(this)) {
    setObjectName(QStringLiteral("floatingButton"));
    const ColorScheme &c = appColors();
    setStyleSheet(QStringLiteral("QToolButton#fabMain { background: %1; color: %2; border: none; border-radius: 16px;"
                                 "  padding: 0 18px; font-size: 14px; font-weight: 600; }"
                                 "QToolButton#fabMain:hover { background: %3; }"
                                 "QToolButton#fabMain:focus { border: 2px solid %2; }"
                                 "QToolButton#fabMain:disabled { background: %6; color: %5; }"
                                 "QToolButton#fabAction { background: white; color: %4; border: 1px solid %5;"
                                 "  border-radius: 12px; padding: 8px 16px; font-size: 14px; }"
                                 "QToolButton#fabAction:hover { background: %1; }"
                                 "QToolButton#fabAction:focus { border: 2px solid %4; }")
                      .arg(c.primaryContainer.name(), c.onPrimaryContainer.name(),
                           c.primaryContainer.darker(108).name(), c.onSurface.name(), c.outlineVariant.name(),
                           c.surfaceContainer.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_main->setObjectName(QStringLiteral("fabMain"));
    m_main->setMinimumSize(56, 56);
    m_main->setIconSize(QSize(24, 24));
    m_main->setCursor(Qt::PointingHandCursor);
    m_main->setFocusPolicy(Qt::StrongFocus);
    // The column is checked at each press, so adding the first entry later changes what the button
    // does without reconnecting it.
    connect(m_main, &QToolButton::clicked, this, [this] {
        if (hasColumn())
            toggle();
        else
            emit clicked();
    });
    layout->addWidget(m_main, 0, Qt::AlignRight);
    const QColor ink = c.onPrimaryContainer;
    // A floating button says what it does in words, not by its symbol alone.
    m_closed = {symbolIcon(Symbol::Menu, ink), tr("Actions"), tr("Actions")};
    m_openLook = {symbolIcon(Symbol::Close, ink), tr("Close"), tr("Close")};
    // The host must not be null: its resize and show events are what call place() when the corner
    // moves.
    host->installEventFilter(this);
    render();
}

void FloatingButton::setLook(const QIcon &icon, const QString &text, const QString &name) {
    m_closed = {icon, text, name};
    render();
}

void FloatingButton::setOpenLook(const QIcon &icon, const QString &text, const QString &name) {
    m_openLook = {icon, text, name};
    render();
}

QAction *FloatingButton::addAction(const QString &text) {
    auto *action = new QAction(text, this);
    auto *button = new QToolButton(this);
    // Having a name makes addButton() skip its restyling of unnamed page buttons.
    button->setObjectName(QStringLiteral("fabAction"));
    button->setDefaultAction(action);
    button->setAccessibleName(text);
    button->setFocusPolicy(Qt::StrongFocus);
    // Connected before the caller gets the action, so the column is already closed when slots the
    // caller connects directly run.
    connect(action, &QAction::triggered, this, [this] { setOpen(false); });
    m_actions << action;
    m_actionButtons << button;
    addButton(button);
    return action;
}

void FloatingButton::addButton(QAbstractButton *button) {
    // A symbol button of the page reads as the column's other entries: its name beside its
    // symbol.
    if (auto *tool = qobject_cast<QToolButton *>(button); tool && tool->objectName().isEmpty()) {
        tool->setObjectName(QStringLiteral("fabAction"));
        if (tool->text().isEmpty()) tool->setText(tool->accessibleName());
        tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tool->setFocusPolicy(Qt::StrongFocus);
    }
    // Reparenting hides the button, and makes this widget the one that deletes it.
    button->setParent(this);
    button->setVisible(m_open);
    // The column grows upwards: a new button goes above the main one.
    static_cast<QVBoxLayout *>(layout())->insertWidget(int(m_column.size()), button, 0, Qt::AlignRight);
    // Appended after the insertion, which uses the old size as its index: with entries at 0 and 1
    // and the main button at 2, a third goes in at 2 and pushes the main one to 3.
    m_column << button;
    render();
}

void FloatingButton::clearActions() {
    // Buttons given to addButton() by the page stay in the column. The others leave the list
    // before they are deleted, because render() walks it.
    for (QToolButton *b : m_actionButtons)
        m_column.removeOne(b);
    qDeleteAll(m_actionButtons);
    qDeleteAll(m_actions);
    m_actionButtons.clear();
    m_actions.clear();
    setOpen(false);
}

QAction *FloatingButton::action(const QString &text) const {
    for (QAction *a : m_actions)
        if (a->text() == text) return a;
    return nullptr;
}

QToolButton *FloatingButton::buttonFor(const QAction *action) const {
    const qsizetype i = m_actions.indexOf(const_cast<QAction *>(action));
    return i < 0 ? nullptr : m_actionButtons.at(i);
}

void FloatingButton::setOpen(bool open) {
    m_open = open && hasColumn();
    render();
    // Focus moves to the entry next to the main button, and only if the main button had it, so
    // opening from code does not take focus from another widget.
    if (m_open && m_main->hasFocus()) m_column.constLast()->setFocus();
}

void FloatingButton::render() {
    // Hidden entries take no room in the layout, so place() shrinks the closed group to its main
    // button.
    for (QAbstractButton *b : m_column)
        b->setVisible(m_open);
    const Look &look = m_open ? m_openLook : m_closed;
    m_main->setIcon(look.icon);
    m_main->setText(look.text);
    m_main->setToolButtonStyle(look.text.isEmpty()  ? Qt::ToolButtonIconOnly
                               : look.icon.isNull() ? Qt::ToolButtonTextOnly
                                                    : Qt::ToolButtonTextBesideIcon);
    m_main->setToolTip(look.name);
    m_main->setAccessibleName(look.name);
    place();
}

bool FloatingButton::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
    return QWidget::eventFilter(watched, event);
}

void FloatingButton::place() {
    if (QWidget *host = parentWidget()) {
        adjustSize();
        // Needs the size adjustSize() has just set. In an 800 × 600 host a 120 × 56 group goes to
        // (656, 520); grown to 104 high it goes to y 472, so its bottom edge stays at 576.
        move(host->width() - width() - kMargin, host->height() - height() - kMargin);
        raise();
    }
}

} // namespace tolvane
