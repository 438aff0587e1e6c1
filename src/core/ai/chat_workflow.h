#pragma once

#include "core/workflow/workflow.h"

namespace tolvane {

// One message of the AI chat: sent behind the knowledge text to the chosen model. The answer
// arrives as `streaming(textSoFar)` and always ends with `finished(answer)`: a refused call
// answers with the status code, any other failure with kChatFailure, so the conversation
// shows where it went wrong.
class ChatWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ChatWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString message);

signals:
    void streaming(const QString &textSoFar);
    void finished(const QString &answer);
};

} // namespace tolvane
