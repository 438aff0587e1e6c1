/*
 * Builds a page's title row as two side boxes of equal width around a stretching label, and a stub
 * page topped by such a row. A press on the back button passes through TitleBar::backRequested to
 * the function given to placeholderWithBack, so the bar itself knows nothing of navigation.
 */
#include "widgets/title_bar.h"

#include "pages/placeholder_page.h"
#include "widgets/back_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tolvane {

TitleBar::TitleBar(const QString &title, bool withBack, QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // Equal room on both sides keeps the title centred.
    auto *left = new QWidget(this);
    auto *right = new QWidget(this);
    left->setFixedWidth(72);
    right->setFixedWidth(72);
    auto *leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    // Without a back button m_back stays null, so callers of backButton() must allow for that.
    if (withBack) {
        m_back = new BackButton(left);
        leftLayout->addWidget(m_back);
        connect(m_back, &QToolButton::clicked, this, &TitleBar::backRequested);
    }
    leftLayout->addStretch();
    auto *label = new QLabel(title, this);
    label->setProperty("role", "title");
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(title);
    layout->addWidget(left);
    layout->addWidget(label, 1);
    layout->addWidget(right);
}

QWidget *placeholderWithBack(const QString &title, std::function<void()> back) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setAccessibleName(title);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new TitleBar(title, true, page);
    // The lambda owns the callback, which must not be empty, since calling an empty std::function
    // throws.
    QObject::connect(bar, &TitleBar::backRequested, page, [back = std::move(back)] { back(); });
    layout->addWidget(bar);
    layout->addWidget(new PlaceholderPage(title, page), 1);
    return page;
}

} // namespace tolvane
