/*
 * Prints console lines to standard output or to a replacement sink, one at a time under one mutex.
 */
#include "core/base/console.h"

#include <QMutex>
#include <cstdio>

namespace tolvane {

namespace {
QMutex g_mutex;
std::function<void(const QString &)> g_sink;
} // namespace

void consoleLine(const QString &text) {
    QMutexLocker lock(&g_mutex);
    if (g_sink) {
        // Runs with the mutex held, so a sink must not call consoleLine or setConsoleSink.
        g_sink(text);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setConsoleSink(std::function<void(const QString &)> sink) {
    QMutexLocker lock(&g_mutex);
    g_sink = std::move(sink);
}

} // namespace tolvane
