/*
 * Two background workflows serve the model settings: one gathers the current choice, prices, key
 * presence and monthly usage, the other saves a new choice and key. Both start() methods hand
 * launch() a coroutine that calls run.check() before it first uses the context, and report success
 * through finished.
 */
#include "core/ai/model_workflows.h"

#include "core/ai/model_client.h"
#include "core/app_context.h"
#include "core/session/preferences.h"
#include "core/store/secret_store.h"

#include <QDate>

namespace tolvane {

ModelOverviewWorkflow::ModelOverviewWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool ModelOverviewWorkflow::start() {
    AppContext &ctx = context();
    return launch(
        [&ctx](WorkflowRun run) -> QCoro::Task<ModelOverview> {
            // The page (and with it, in a test, the whole context) may have gone before the
            // run begins.
            run.check();
            ModelOverview overview;
            overview.choice = ctx.model().choice();
            overview.prices = ctx.model().prices();
            auto read = ctx.secrets().read(QString::fromLatin1(kOpenAiKeyName));
            const std::optional<QString> key = co_await std::move(read);
            // Checked again because the context may have gone while the secret was being read, and
            // it is used once more below.
            run.check();
            // An empty stored key counts as none, just as ModelClient sends no Authorization
            // header for it.
            overview.hasServiceKey = key && !key->isEmpty();
            auto usage = ctx.model().monthUsage(QDate::currentDate());
            overview.month = co_await std::move(usage);
            co_return overview;
        },
        [this](ModelOverview overview) { emit finished(overview); });
}

ModelChoiceSaveWorkflow::ModelChoiceSaveWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("The model settings could not be saved: "));
}

bool ModelChoiceSaveWorkflow::start(ModelChoice choice, std::optional<QString> serviceKey) {
    AppContext &ctx = context();
    return launch(
        [&ctx, choice, serviceKey](WorkflowRun run) -> QCoro::Task<> {
            run.check();
            // No value leaves the stored key as it is; an empty one removes it.
            if (serviceKey) {
                const QString name = QString::fromLatin1(kOpenAiKeyName);
                if (serviceKey->isEmpty()) {
                    auto remove = ctx.secrets().remove(name);
                    co_await std::move(remove);
                } else {
                    auto write = ctx.secrets().write(name, *serviceKey);
                    co_await std::move(write);
                }
            }
            // Comes last so that a failure to store the key throws before the preferences change,
            // and the old choice stays in force.
            ctx.preferences().setModelChoice(choice);
        },
        [this] { emit finished(); });
}

} // namespace tolvane
