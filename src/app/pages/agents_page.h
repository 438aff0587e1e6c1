#pragma once

#include "core/json/json.h"

#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

namespace tolvane {

class AgentListWorkflow;
class MyApp;

// The active agents with their mobile numbers; "Chat" opens a messaging link to one of them.
// The list is loaded when the page opens and again with the refresh control (or F5).
class AgentsPage : public QWidget {
    Q_OBJECT
public:
    explicit AgentsPage(MyApp &app, QWidget *parent = nullptr);

    void fetchUsers();
    void _openWhatsApp(const Json &agent);

    // Shows `agents` as if they had been loaded (previews and screenshots).
    void showAgents(Json agents);

    bool loading() const { return m_loading; }
    const Json &agents() const { return m_agents; }

signals:
    void fetchFinished();

private:
    void _redraw();
    QWidget *_card(const Json &agent);

    MyApp &m_app;
    AgentListWorkflow *m_fetch;
    bool m_loading = false;
    Json m_agents = Json::array();
    QStackedWidget *m_body;
    QVBoxLayout *m_list;
};

} // namespace tolvane
