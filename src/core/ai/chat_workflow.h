#pragma once

#include "workflow/workflow.h"

namespace tolvane {

// One message of the AI chat: sent behind the knowledge text with the current user's key.
// It always ends with `finished(answer)`: a failed call answers kChatFailure, so the
// conversation shows where it went wrong.
class ChatWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ChatWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString message);

signals:
    void finished(const QString &answer);
};

} // namespace tolvane
