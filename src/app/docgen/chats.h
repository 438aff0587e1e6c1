#pragma once

#include "core/json/json.h"

#include <QAbstractButton>
#include <QList>
#include <QScrollArea>
#include <QStackedWidget>
#include <QWidget>
#include <memory>

namespace tolvane {

class ChatListWorkflow;
class MyApp;

// The saved runs of the document generator (the local store's `chats` table), oldest first.
// Tapping one opens it in a ChatViewPage that shares the very record with this list. Each
// entry is a button of its own with a delete control beside it, so keyboard and assistive
// technology reach both.
class Chats : public QWidget {
    Q_OBJECT
public:
    explicit Chats(MyApp &app, QWidget *parent = nullptr);

    void loadChats();
    // Removes the chat from the store and from the list (no confirmation).
    // Removes the chat from the store, then from the list (`deleted`).
    void deleteChat(std::shared_ptr<Json> record);
    // Selects entry `index` and opens it.
    void openChat(int index);

    const QList<std::shared_ptr<Json>> &chats() const { return m_chats; }
    int selectedIndex() const { return m_selected; }
    // The entry buttons, in list order.
    QList<QAbstractButton *> entries() const { return m_entries; }
    bool showsEmptyText() const { return m_body->currentIndex() == 0; }

signals:
    void loaded();
    void deleted();

private:
    void render();

    void showChats(const Json &list);

    MyApp &m_app;
    ChatListWorkflow *m_list;
    QList<std::shared_ptr<Json>> m_chats;
    int m_selected = 0;
    bool m_opening = false;
    QStackedWidget *m_body;
    QScrollArea *m_scroll;
    QList<QAbstractButton *> m_entries;
};

} // namespace tolvane
