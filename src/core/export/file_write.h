#pragma once

#include "core/workflow/background_pool.h"
#include <QByteArray>
#include <QString>

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace tolvane {

// Writes `bytes` as the whole file at `path`, replacing an existing file only once the new
// content is complete (a failed write leaves the old file as it was). A symbolic link at
// `path` is replaced by the file, not followed. Throws Error naming the path and the reason.
void writeFileAtomically(const QString &path, const QByteArray &bytes);

// Runs `job` on a pool thread and resumes on the calling thread when it is done; an
// exception thrown by `job` is rethrown here.
template <typename Fn> QCoro::Task<> runInBackground(Fn job) {
    auto wrapped = [job = std::move(job)]() mutable -> std::exception_ptr {
        try {
            job();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    };
    QFuture<std::exception_ptr> future = QtConcurrent::run(&backgroundPool(), std::move(wrapped));
    std::exception_ptr error = co_await future;
    if (error) std::rethrow_exception(error);
}

} // namespace tolvane
