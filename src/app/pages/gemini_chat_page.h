#pragma once

#include <QLineEdit>
#include <QStringList>
#include <QToolButton>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;

namespace tolvane {

class ChatWorkflow;
class MyApp;

// A question-and-answer screen with the model, primed with a description of the application.
// Each message goes on its own (no history); nothing is stored. One message at a time: the
// send control is disabled while a reply is awaited.
class GeminiChatPage : public QWidget {
    Q_OBJECT
public:
    explicit GeminiChatPage(MyApp &app, QWidget *parent = nullptr);

    void _handleSend();

    const QStringList &messages() const { return m_messages; }
    // Shows a conversation as it would stand after these exchanges (the screenshot tour).
    void showMessages(QStringList messages) {
        m_messages = std::move(messages);
        render();
    }
    QLineEdit *input() const { return m_input; }
    QToolButton *sendButton() const { return m_send; }
    bool isAwaitingReply() const { return m_awaiting; }
    // "Last reply: N tokens in, M out" once a reply told its tokens.
    QLabel *usageLabel() const { return m_usage; }
    // The alignment of the bubble at `index` (left for the user, right for the model).
    Qt::Alignment bubbleAlignment(int index) const;

signals:
    void replyShown();

private:
    void render();
    void showAnswer(const QString &answer);
    void showPartial(const QString &textSoFar);

    MyApp &m_app;
    ChatWorkflow *m_chat;
    QStringList m_messages;
    bool m_awaiting = false;
    QWidget *m_listHost;
    QVBoxLayout *m_listLayout;
    QLineEdit *m_input;
    QToolButton *m_send;
    QLabel *m_usage;
    QLabel *m_lastText = nullptr; // the last bubble's text, which a streamed reply grows
};

} // namespace tolvane
