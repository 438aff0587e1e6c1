/*
 * Sends one chat message to the model and turns the outcome, failures included, into the text that
 * finished carries, with partial texts going out through streaming.
 */
#include "core/ai/chat_workflow.h"

#include "core/ai/ai_chat.h"
#include "core/ai/model_client.h"
#include "core/app_context.h"

namespace tolvane {

ChatWorkflow::ChatWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool ChatWorkflow::start(QString message) {
    AppContext &ctx = context();
    return launch(
        [&ctx, message](WorkflowRun run) -> QCoro::Task<QString> {
            try {
                const Settings &settings = ctx.settings();
                const QString text = chatPrompt(message, settings.publisherName,
                                                contactParagraph(settings.publisherContact, settings.publisherAddress));
                const ModelCall how = modelCallFor(run, [run](const QString &soFar) {
                    // The callback can outlive the workflow, so the owner is tested before
                    // emitting. It gets the whole text so far, which is why fence markers split
                    // between pieces still get removed.
                    if (auto *self = run.owner<ChatWorkflow>()) emit self->streaming(chatAnswerText(soFar));
                });
                auto call = ctx.model().call(text, how);
                const QString answer = co_await std::move(call);
                co_return chatAnswerText(answer);
            } catch (const WorkflowGone &) {
                // Passed on ahead of the general handler below, which would otherwise make an
                // answer out of a run whose workflow is gone.
                throw;
            } catch (const ModelStatusError &e) {
                // The conversation shows the service's status code, as for a refused key.
                consoleLine(e.message());
                co_return QString::number(e.status());
            } catch (const std::exception &e) {
                consoleLine(errorText(e));
                co_return QString::fromUtf8(kChatFailure);
            }
        },
        [this](QString answer) { emit finished(answer); });
}

} // namespace tolvane
