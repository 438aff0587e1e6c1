#pragma once

#include <QPointer>
#include <QWidget>

class QTabBar;
class QVBoxLayout;

namespace tolvane {

class MyApp;

// The administrators' area: a title bar and four tabs (dashboard, users, income, expenses).
// Only the selected tab's page exists: it is created when its tab is shown and discarded when
// another tab is, so coming back starts it afresh.
class AdminPanelPage : public QWidget {
    Q_OBJECT
public:
    explicit AdminPanelPage(MyApp &app, QWidget *parent = nullptr);

    QTabBar *tabBar() const { return m_tabs; }
    QWidget *currentTabPage() const { return m_page; }
    void selectTab(int index);

private:
    void _showTab(int index);

    MyApp &m_app;
    QTabBar *m_tabs;
    QVBoxLayout *m_body;
    QPointer<QWidget> m_page;
};

} // namespace tolvane
