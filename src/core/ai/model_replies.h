#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace tolvane {

// What the workflows do with the model's replies, whichever service gave them: ask again
// after a failure, and clean a reply that should hold JSON.

// "Retrying... (N left)".
QString retryMessage(int left);

// Runs `operation` up to `attempts` times: after a failure that is not the last, `notice` is
// told retryMessage(attempts left) and the wrapper waits `pauseMs` before the next attempt.
// The last failure passes to the caller; so does WorkflowGone at once (the screen that asked
// has gone).
using RetryOperation = std::function<QCoro::Task<QString>()>;
using RetryNotice = std::function<void(const QString &)>;
QCoro::Task<QString> retry(RetryOperation operation, RetryNotice notice, int pauseMs, int attempts = 3);

// Prepares a model reply that should hold JSON for parsing: trims, removes every "```json",
// then every remaining "```", and trims again.
QString cleanJson(const QString &text);

} // namespace tolvane
