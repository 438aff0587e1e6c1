#pragma once

#include "app/widgets/loading_overlay.h"
#include "core/ai/model_client.h"
#include "core/app_context.h"
#include "core/workflow/workflow.h"

#include <QWidget>
#include <initializer_list>

namespace tolvane {

// Keeps `controls` disabled while `workflow` runs, so a second press cannot start it again.
inline void disableWhileRunning(Workflow *workflow, std::initializer_list<QWidget *> controls) {
    for (QWidget *control : controls) {
        QObject::connect(workflow, &Workflow::runningChanged, control,
                         [control](bool running) { control->setEnabled(!running); });
    }
}

// Tells the tokens of each run of `workflow` that called the model, when it ends, as a toast
// ("This run used 1,234 tokens in, 567 out, about 0.0012 in cost").
inline void tellModelUsage(Workflow *workflow, AppContext &context, LoadingOverlay &overlay) {
    QObject::connect(workflow, &Workflow::usageMeasured, &overlay, [&context, &overlay](const TokenUsage &usage) {
        overlay.showInfo(QStringLiteral("This run used ") + usageSummary(usage, context.model().prices()));
    });
}

} // namespace tolvane
