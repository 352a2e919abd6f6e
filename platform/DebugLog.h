#pragma once

#include <QString>

#include <functional>

namespace quillo {

// Diagnostic lines for developers, written to standard output; never shown to the user.
// Safe to call from any thread.
void debugLog(const QString& line);

// Tests capture the lines instead of printing them. Pass an empty function to restore stdout.
using DebugLogSink = std::function<void(const QString&)>;
void setDebugLogSink(DebugLogSink sink);

}  // namespace quillo
