#include "admin/admin_panel_page.h"

#include "admin/admin_widgets.h"
#include "admin/dashboard_page.h"
#include "admin/expenses_page.h"
#include "admin/income_page.h"
#include "admin/users_page.h"
#include "frame/theme.h"

#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

namespace tolvane {

AdminPanelPage::AdminPanelPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Admin Panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("adminHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(
        QStringLiteral("QWidget#adminHeader { background: %1; }"
                       "QLabel { color: white; font-size: 20px; font-weight: 600; }"
                       "QTabBar::tab { color: rgba(255,255,255,170); background: transparent; padding: 10px 16px;"
                       " margin: 0; border: none; border-bottom: 3px solid transparent; font-weight: 500; }"
                       "QTabBar::tab:selected { color: white; border-bottom: 3px solid white; font-weight: 600; }"
                       "QTabBar::tab:hover { color: white; }")
            .arg(appColors().primary.name()));
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Admin Panel"), header);
    title->setContentsMargins(20, 14, 20, 10);
    title->setAccessibleName(QStringLiteral("Admin Panel"));
    headerLayout->addWidget(title);
    m_tabs = new QTabBar(header);
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setIconSize(QSize(20, 20));
    const struct {
        AdminSymbol symbol;
        const char *label;
    } tabs[] = {{AdminSymbol::Dashboard, "Dashboard"},
                {AdminSymbol::People, "Users"},
                {AdminSymbol::Money, "Income"},
                {AdminSymbol::MoneyOff, "Expenses"}};
    for (const auto &t : tabs) m_tabs->addTab(adminIcon(t.symbol, Qt::white, 20), QString::fromLatin1(t.label));
    headerLayout->addWidget(m_tabs);
    layout->addWidget(header);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_body, 1);
    connect(m_tabs, &QTabBar::currentChanged, this, &AdminPanelPage::_showTab);
    _showTab(0);
}

void AdminPanelPage::selectTab(int index) { m_tabs->setCurrentIndex(index); }

void AdminPanelPage::_showTab(int index) {
    if (m_page) {
        m_body->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
        m_page = nullptr;
    }
    QWidget *page = nullptr;
    switch (index) {
    case 0: page = new DashboardPage(m_app, this); break;
    case 1: page = new UsersPage(m_app, this); break;
    case 2: page = new IncomePage(m_app, this); break;
    case 3: page = new ExpensesPage(m_app, this); break;
    default: return;
    }
    m_body->addWidget(page);
    page->show();
    m_page = page;
}

} // namespace tolvane
