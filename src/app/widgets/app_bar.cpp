#include "widgets/app_bar.h"

#include "frame/theme.h"
#include "widgets/back_button.h"

#include <QHBoxLayout>
#include <QStyle>

namespace tolvane {

AppBar::AppBar(const QString &title, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#appBar { background: %1; border-bottom: 1px solid %2; }"
                                 "QToolButton { background: transparent; border: none; border-radius: 18px; padding: 6px; }"
                                 "QToolButton:hover { background: %3; }")
                      .arg(appColors().surface.name(), appColors().outlineVariant.name(),
                           appColors().primaryContainer.name()));
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 8, 12, 8);
    m_layout->setSpacing(4);
    m_title = new QLabel(title, this);
    m_title->setProperty("role", "title");
    m_title->setAccessibleName(title);
    m_layout->addWidget(m_title, 1);
    setFixedHeight(56);
}

void AppBar::setTitle(const QString &title) {
    m_title->setText(title);
    m_title->setAccessibleName(title);
}

void AppBar::setToolTipName(QToolButton *button, const QString &tooltip) {
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
}

QToolButton *AppBar::addBackButton() {
    auto *back = new BackButton(this);
    m_layout->insertWidget(0, back);
    return back;
}

QToolButton *AppBar::addAction(const QIcon &icon, const QString &tooltip) {
    auto *button = new QToolButton(this);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    setToolTipName(button, tooltip);
    m_layout->addWidget(button);
    return button;
}

} // namespace tolvane
