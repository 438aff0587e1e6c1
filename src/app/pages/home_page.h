#pragma once

#include "core/json/json.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace tolvane {

class BottomNavigationBar;
class HomeOpenWorkflow;
class MyApp;

// The main screen after login: a bottom navigation bar whose tabs open the document
// generator, the research area, the administration area (role "admin" only) and the account
// screen. Only the selected tab's screen exists; it is created anew each time its tab is
// chosen and discarded when another tab is.
class HomePage : public QWidget {
    Q_OBJECT
public:
    enum class Tab { Document, Research, Admin, Account };

    explicit HomePage(MyApp &app, QWidget *parent = nullptr);

    // The tabs for a user record, in the bar's order.
    static QList<Tab> tabsFor(const Json &user);
    static QString label(Tab tab);
    // Builds the screen of a tab.
    static QWidget *createTabPage(Tab tab, MyApp &app);

    QStringList tabLabels() const;
    int selectedIndex() const { return m_selected; }
    Tab selectedTab() const { return m_tabs.value(m_selected); }
    QWidget *currentTabPage() const { return m_page; }
    const Json &user() const { return m_user; }
    BottomNavigationBar &navigationBar() const { return *m_bar; }

    // What choosing a tab in the bar does.
    void selectTab(int index);

signals:
    // The current user has been loaded and the tab list rebuilt from the record.
    void userLoaded();

private:
    void getUserData();
    void _rebuild();
    void _showSelected();

    MyApp &m_app;
    HomeOpenWorkflow *m_open;
    Json m_user = Json::object();
    QList<Tab> m_tabs;
    int m_selected = 0;
    QPointer<QWidget> m_page;
    Tab m_pageTab = Tab::Document;
    QVBoxLayout *m_body;
    BottomNavigationBar *m_bar;
};

} // namespace tolvane
