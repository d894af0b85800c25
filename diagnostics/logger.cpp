#include "diagnostics/logger.h"

#include <cstdlib>

#include "diagnostics/log_core.h"

namespace {

LogCore& Instance();

// Lines still buffered reach the file; workers that go on logging while the process ends
// write straight through.
void FlushAtExit() { Instance().FlushAndWriteThrough(); }

// Never destroyed: detached workers may still log while the process ends.
LogCore& Instance() {
  static LogCore* const instance = [] {
    auto* core = new LogCore();
    std::atexit(FlushAtExit);
    return core;
  }();
  return *instance;
}

}  // namespace

bool Logger::Initialize(const std::string& folder, const std::string& appName) {
  return Instance().Initialize(folder, appName);
}

bool Logger::AlsoWriteTo(const std::string& path) { return Instance().AlsoWriteTo(path); }

void Logger::Log(LogLevel level, const std::string& category, const std::string& message) {
  Instance().Log(level, category, message);
}

void Logger::Log(LogLevel level, const std::string& category, const std::string& message,
                 const std::string& function, const std::string& file, int32_t line) {
  Instance().Log(level, category, message, function, file, line);
}

std::vector<LogEntry> Logger::GetRecentEntries(int32_t maxEntries, bool includeDebug) {
  return Instance().GetRecentEntries(maxEntries, includeDebug);
}
