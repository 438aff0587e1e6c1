/*
 * Stacks the given buttons above a main button and shows or hides them together. One flag holds
 * the state: toggle() flips it, then render() brings the buttons, icon, name and tooltip in line
 * with it.
 */
#include "research/expandable_fab.h"

#include "frame/theme.h"
#include "widgets/sparkle.h"

#include <QAbstractButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

ExpandableFab::ExpandableFab(QList<QAbstractButton *> buttons, QWidget *parent)
    : QWidget(parent), m_buttons(std::move(buttons)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QAbstractButton *b : m_buttons) {
        // The widget becomes the parent of each button, so Qt deletes them along with it.
        b->setParent(this);
        layout->addWidget(b, 0, Qt::AlignRight);
    }
    m_main = new QToolButton(this);
    m_main->setIconSize(QSize(28, 28));
    m_main->setMinimumSize(56, 56);
    connect(m_main, &QToolButton::clicked, this, &ExpandableFab::toggle);
    layout->addWidget(m_main, 0, Qt::AlignRight);
    // `m_open` starts false, so this first pass hides the buttons and gives the main one its menu
    // icon.
    render();
}

void ExpandableFab::toggle() {
    m_open = !m_open;
    render();
}

void ExpandableFab::render() {
    for (QAbstractButton *b : m_buttons) b->setVisible(m_open);
    // The style's menu icon is the toolkit's logo in some styles: a drawn one is used instead.
    m_main->setIcon(m_open ? style()->standardIcon(QStyle::SP_DialogCloseButton) : menuIcon(appColors().onPrimaryContainer));
    m_main->setAccessibleName(m_open ? QStringLiteral("close") : QStringLiteral("menu"));
    m_main->setToolTip(m_main->accessibleName());
}

} // namespace tolvane
