#pragma once

#include "core/base/error.h"

#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <memory>
#include <qcoro/qcorotask.h>

namespace tolvane::test {

// How a task ended within its bound.
struct Ended {
    bool finished = false; // false: still running when the bound was reached
    QString error;         // the tolvane::Error's message, empty on success
    qint64 elapsedMs = 0;
};

namespace detail {
struct EndState {
    bool done = false;
    QString error;
};
template <typename T> QCoro::Task<> track(QCoro::Task<T> task, std::shared_ptr<EndState> state) {
    try {
        co_await std::move(task);
    } catch (const Error &e) {
        state->error = e.message();
    } catch (const std::exception &e) {
        state->error = QString::fromUtf8(e.what());
    }
    state->done = true;
}
} // namespace detail

// Runs the task in the event loop for at most `boundMs`, for requests that must end rather
// than hang: unlike `await`, a task that never ends fails the check instead of the whole run.
// A task still running at the bound is left to run out on its own (its frame is kept).
template <typename T> Ended endsWithin(QCoro::Task<T> &&task, int boundMs) {
    auto state = std::make_shared<detail::EndState>();
    QElapsedTimer clock;
    clock.start();
    auto *runner = new QCoro::Task<>(detail::track(std::move(task), state));
    const bool finished = QTest::qWaitFor([&] { return state->done; }, boundMs);
    Ended out{finished, state->error, clock.elapsed()};
    if (finished) delete runner;
    return out;
}

} // namespace tolvane::test
