/*
 * Repeats a failing model call with pauses in between, and strips Markdown code fences from a
 * reply before it is parsed as JSON.
 */
#include "core/ai/model_replies.h"

#include "core/workflow/workflow.h"

#include <chrono>
#include <exception>
#include <qcoro/qcorotimer.h>

namespace tolvane {

QString retryMessage(int left) {
    return QStringLiteral("Retrying... (%1 left)").arg(left);
}

QCoro::Task<QString> retry(RetryOperation operation, RetryNotice notice, int pauseMs, int attempts) {
    int left = attempts;
    while (true) {
        // C++ does not allow co_await inside a catch handler, so the failure is carried out of it
        // before the pause.
        std::exception_ptr failure;
        try {
            QCoro::Task<QString> attempt = operation();
            QString result = co_await std::move(attempt);
            co_return result;
        } catch (const WorkflowGone &) {
            throw; // the screen that asked has gone: no further attempt
        } catch (...) {
            failure = std::current_exception();
        }
        // With 3 attempts the notices say 2 left, then 1 left, and the third failure is rethrown.
        // An `attempts` of 0 or less still runs the operation once.
        --left;
        if (left <= 0) std::rethrow_exception(failure);
        if (notice) notice(retryMessage(left));
        const std::chrono::milliseconds pause(pauseMs);
        auto sleep = QCoro::sleepFor(pause);
        co_await std::move(sleep);
    }
}

QString cleanJson(const QString &text) {
    QString out = text.trimmed();
    // Must come first, or the word json would stay behind.
    out.remove(QStringLiteral("```json"));
    out.remove(QStringLiteral("```"));
    return out.trimmed();
}

} // namespace tolvane
