#include "ai/chat_workflow.h"

#include "ai/ai_chat.h"
#include "ai/gemini.h"
#include "app_context.h"
#include "session/session.h"

namespace tolvane {

ChatWorkflow::ChatWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool ChatWorkflow::start(QString message) {
    AppContext &ctx = context();
    return launch(
        [&ctx, message](WorkflowRun run) -> QCoro::Task<QString> {
            try {
                auto load = ctx.session().userData();
                const Json user = co_await std::move(load);
                run.check();
                const Json &key = member(user, "api_key");
                const QString keyText = key.is_null() ? QString() : jsonToText(key);
                const Settings &settings = ctx.settings();
                const QString text = chatPrompt(message, settings.publisherName,
                                                contactParagraph(settings.publisherContact, settings.publisherAddress));
                auto send = ctx.gemini().send(text, keyText);
                const ModelReply reply = co_await std::move(send);
                co_return chatReplyText(reply);
            } catch (const WorkflowGone &) {
                throw;
            } catch (const std::exception &e) {
                consoleLine(errorText(e));
                co_return QString::fromUtf8(kChatFailure);
            }
        },
        [this](QString answer) { emit finished(answer); });
}

} // namespace tolvane
