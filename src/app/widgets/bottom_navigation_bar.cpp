/*
 * Shows a row of exclusive checkable buttons and reports the user's choice through activated().
 * The button group's ids are the destination indexes, so the lookups and signals here share one
 * numbering. User input arrives as a toggle, a click or both, and two members sort these out:
 * m_quiet mutes checks made from code, and m_justChecked keeps one click from being reported
 * twice. setItems() can be called again at any size, as it rebuilds the buttons.
 */
#include "app/widgets/bottom_navigation_bar.h"

#include "app/widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QScopedValueRollback>
#include <QToolButton>

namespace tolvane {

namespace {

QString barStyle() {
    const ColorScheme &c = appColors();
    const QString primary = c.primary.name();
    const QString on = c.onPrimary.name();
    // The selected and hovered destinations lighten the bar with white.
    const QString selected = QStringLiteral("rgba(255, 255, 255, 56)");
    const QString hover = QStringLiteral("rgba(255, 255, 255, 28)");
    return QStringLiteral("QWidget#bottomNavigation { background: %1; }"
                          "QToolButton { background: transparent; color: %2; border: none; border-radius: 16px;"
                          "  padding: 10px 20px; font-size: 14px; font-weight: 500; }"
                          "QToolButton:hover { background: %4; }"
                          "QToolButton:checked { background: %3; font-weight: 700; }"
                          // The keyboard focus is a dashed ring, never mistaken for the filled,
                          // selected destination.
                          "QToolButton:focus { border: 2px dashed %2; }")
        .arg(primary, on, selected, hover);
}

} // namespace

BottomNavigationBar::BottomNavigationBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bottomNavigation"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(tr("Navigation"));
    setStyleSheet(barStyle());
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 8, 12, 8);
    m_layout->setSpacing(8);
    // A click checks the button before it reports the click: the check chooses, and the
    // click then only chooses when it checked nothing (the selected destination again).
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // The button losing its check also reports a toggle, which is dropped here. With 0
        // selected, a click on 2 toggles 2, which marks and chooses it; the click signal that
        // follows finds the mark and stops. A second click on 2 toggles nothing, so the click
        // handler chooses it.
        if (!checked || m_quiet) return;
        m_justChecked = id;
        // A check made without a click, as by an assistive technology's toggle, has no click
        // signal to clear the mark. Clearing it from the event loop keeps it from swallowing a
        // later, real click.
        QMetaObject::invokeMethod(
            this, [this] { m_justChecked = -1; }, Qt::QueuedConnection);
        choose(id);
    });
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == m_justChecked) {
            m_justChecked = -1;
            return;
        }
        choose(id);
    });
}

void BottomNavigationBar::choose(int index) {
    QAbstractButton *b = m_group->button(index);
    // Focus moves only if it is already within the bar, so a choice never pulls it away from
    // another part of the window.
    if (b && isAncestorOf(QApplication::focusWidget())) b->setFocus();
    emit activated(index);
}

void BottomNavigationBar::setItems(const QStringList &labels, int current) {
    // Has to be read before the buttons are deleted; the focus is then given to the new selected
    // button.
    const bool hadFocus = m_group->checkedButton() && m_group->checkedButton()->hasFocus();
    for (QAbstractButton *b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    // takeAt() passes ownership of the layout item to the caller, hence the delete.
    while (QLayoutItem *item = m_layout->takeAt(0))
        delete item;
    m_labels = labels;
    for (int i = 0; i < labels.size(); ++i) {
        auto *b = new QToolButton(this);
        b->setText(labels[i]);
        b->setAccessibleName(labels[i]);
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFocusPolicy(Qt::StrongFocus); // a click takes the focus (and its frame) along
        m_group->addButton(b, i);
        m_layout->addWidget(b);
    }
    // An index without a button leaves nothing selected.
    if (QAbstractButton *b = m_group->button(current)) {
        // The check below would otherwise emit activated() as if the user had chosen; the old
        // value returns at the end of the scope.
        const QScopedValueRollback quiet(m_quiet, true);
        b->setChecked(true);
        if (hadFocus) b->setFocus();
    }
}

int BottomNavigationBar::currentIndex() const {
    // Gives -1 when no button is checked.
    return m_group->checkedId();
}

// Emits nothing, and an index without a button keeps the present selection.
void BottomNavigationBar::setCurrentIndex(int index) {
    const QScopedValueRollback quiet(m_quiet, true);
    if (QAbstractButton *b = m_group->button(index)) b->setChecked(true);
}

QWidget *BottomNavigationBar::button(int index) const {
    return m_group->button(index);
}

} // namespace tolvane
