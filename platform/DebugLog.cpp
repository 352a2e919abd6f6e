/*
 * Passes each line, under one lock, to the installed sink or else to stdout as UTF-8.
 */
#include "platform/DebugLog.h"

#include <cstdio>
#include <mutex>

namespace quillo {
namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
DebugLogSink& sinkSlot() {
    static DebugLogSink sink;
    return sink;
}
}  // namespace

void debugLog(const QString& line) {
    std::lock_guard lock(logMutex());
    // The sink runs with the lock held, so it must not call debugLog or setDebugLogSink itself.
    if (auto& sink = sinkSlot()) {
        sink(line);
        return;
    }
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setDebugLogSink(DebugLogSink sink) {
    std::lock_guard lock(logMutex());
    sinkSlot() = std::move(sink);
}

}  // namespace quillo
