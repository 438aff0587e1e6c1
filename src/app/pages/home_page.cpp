#include "app/pages/home_page.h"

#include "app/admin/admin_panel_page.h"
#include "app/docgen/business_doc_gen.h"
#include "app/frame/my_app.h"
#include "app/pages/my_account_page.h"
#include "app/research/research_tool.h"
#include "app/widgets/bottom_navigation_bar.h"
#include "core/app_context.h"
#include "core/base/console.h"
#include "core/base/error.h"
#include "core/platform/permissions.h"
#include "core/session/account_workflows.h"
#include "core/session/session.h"

#include "core/research/publication_queue.h"

#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

HomePage::HomePage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(tr("Home"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_body, 1);
    m_bar = new BottomNavigationBar(this);
    layout->addWidget(m_bar);
    connect(m_bar, &BottomNavigationBar::activated, this, &HomePage::selectTab);

    _rebuild();
    // Runs when the page is created and is not waited for (from the event loop, so that the
    // page is in place before the record arrives, however fast the store answers).
    // A record that cannot be read leaves the empty one (no "Admin" tab); nothing is shown.
    m_open = new HomeOpenWorkflow(m_app.context(), this);
    connect(m_open, &HomeOpenWorkflow::userRead, this, [this](const Json &user) {
        m_user = user;
        _rebuild();
        emit userLoaded();
    });
    QTimer::singleShot(0, this, [this] {
        getUserData();
        // Publications left waiting for the backend when the app last ran go on now.
        m_app.context().publications().resume();
    });
}

QList<HomePage::Tab> HomePage::tabsFor(const Json &user) {
    const Json &role = member(user, "role");
    const bool admin = role.is_string() && role.get<std::string>() == "admin";
    if (admin) return {Tab::Document, Tab::Research, Tab::Admin, Tab::Account};
    return {Tab::Document, Tab::Research, Tab::Account};
}

QString HomePage::label(Tab tab) {
    switch (tab) {
    case Tab::Document:
        return tr("Document");
    case Tab::Research:
        return tr("Research");
    case Tab::Admin:
        return tr("Admin");
    case Tab::Account:
        return tr("Account");
    }
    return {};
}

QWidget *HomePage::createTabPage(Tab tab, MyApp &app) {
    switch (tab) {
    case Tab::Document:
        return new BusinessDocGen(app);
    case Tab::Research:
        return new QuestionnairePage(app);
    case Tab::Admin:
        return new AdminPanelPage(app);
    case Tab::Account:
        return new MyAccountPage(app);
    }
    return nullptr;
}

QStringList HomePage::tabLabels() const {
    QStringList out;
    for (Tab t : m_tabs)
        out << label(t);
    return out;
}

void HomePage::selectTab(int index) {
    if (index < 0 || index >= m_tabs.size()) return;
    // Choosing the tab on show keeps its screen.
    if (index == m_selected && m_page && m_tabs.value(index) == m_pageTab) return;
    m_selected = index;
    _showSelected();
}

void HomePage::getUserData() {
    m_open->start();
}

// Rebuilds the tab list from the record. The tab on show stays on show, with its screen:
// when the "Admin" tab appears before "Account", the selection moves along with "Account".
void HomePage::_rebuild() {
    const bool hadPage = !m_page.isNull();
    m_tabs = tabsFor(m_user);
    if (hadPage) {
        const int at = int(m_tabs.indexOf(m_pageTab));
        if (at >= 0) m_selected = at;
    }
    m_selected = std::clamp(m_selected, 0, int(m_tabs.size()) - 1);
    m_bar->setItems(tabLabels(), m_selected);
    if (!hadPage || m_tabs.value(m_selected) != m_pageTab) _showSelected();
}

// Discards the screen on show and creates the selected tab's screen.
void HomePage::_showSelected() {
    m_bar->setCurrentIndex(m_selected);
    if (m_page) {
        m_body->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
        m_page = nullptr;
    }
    m_pageTab = m_tabs.value(m_selected);
    QWidget *page = createTabPage(m_pageTab, m_app);
    m_body->addWidget(page);
    page->show();
    m_page = page;
}

} // namespace tolvane
