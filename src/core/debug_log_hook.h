#pragma once
// Where framework code hands a debug-log line (category, text). The trace and
// profiler code installs the writer at start-up; until then lines are dropped.
#include <QString>

#include <functional>

namespace kvx {

using TDebugLogWriter = std::function<void(const QString& category, const QString& text)>;

void SetDebugLogWriter(TDebugLogWriter writer);
void WriteDebugLogLine(const QString& category, const QString& text);

} // namespace kvx
