#include "diagnostics/logger.h"

// Not built yet: the program runs without a log.
bool Logger::Initialize(const std::string&, const std::string&) { return false; }
void Logger::Log(LogLevel, const std::string&, const std::string&) {}
void Logger::Log(LogLevel, const std::string&, const std::string&, const std::string&, const std::string&,
                 int32_t) {}
std::vector<LogEntry> Logger::GetRecentEntries(int32_t, bool) { return {}; }
