#pragma once

#include "core/ai/token_usage.h"
#include "core/settings/model_choice.h"
#include "core/workflow/workflow.h"

#include <optional>

namespace tolvane {

// The model card of My Account: the choices in force, whether a service key is kept, and
// this month's tokens on this computer.
struct ModelOverview {
    ModelChoice choice;
    bool hasServiceKey = false;
    TokenUsage month;
    TokenPrices prices;
};

class ModelOverviewWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ModelOverviewWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start();

signals:
    void finished(const tolvane::ModelOverview &overview);
};

// Saves the choices into the preferences and, when `serviceKey` is given, the service's key
// into the secret store (an empty key removes it). Fails with "The model settings could not
// be saved: ..." when the key cannot be kept.
class ModelChoiceSaveWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ModelChoiceSaveWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(ModelChoice choice, std::optional<QString> serviceKey);

signals:
    void finished();
};

} // namespace tolvane
