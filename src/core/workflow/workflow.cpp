/*
 * Ends runs whose workflow has gone and lets the others report, through a guarded pointer tested
 * at each use.
 */
#include "core/workflow/workflow.h"

#include <qcoro/qcorotimer.h>

namespace tolvane {

void WorkflowRun::check() const {
    if (!m_owner) throw WorkflowGone{};
}

void WorkflowRun::progress(const QString &message) const {
    if (m_owner) emit m_owner->progress(message);
}

void WorkflowRun::attemptFailed(const QString &message) const {
    if (m_owner) emit m_owner->attemptFailed(message);
}

QCoro::Task<> WorkflowRun::pause(int ms) const {
    if (ms > 0) {
        auto sleep = QCoro::sleepFor(std::chrono::milliseconds(ms));
        co_await std::move(sleep);
    }
    // The workflow can go during the wait, so the test follows it.
    check();
}

QCoro::Task<> Workflow::nextTurn() {
    auto sleep = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(sleep);
}

void Workflow::setRunning(bool running) {
    if (m_running == running) return;
    m_running = running;
    emit runningChanged(running);
}

void Workflow::fail(const QString &message) {
    // Drops `running` first, so a slot on `failed` can start the workflow again.
    setRunning(false);
    emit failed(message);
}

} // namespace tolvane
