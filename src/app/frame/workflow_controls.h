#pragma once

#include "workflow/workflow.h"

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

} // namespace tolvane
