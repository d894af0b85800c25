// The process-wide log: levelled, categorised, timestamped lines in rotating files, and the
// newest lines in memory for the page. Every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class LogLevel : int { Debug = 0, Info = 1, Warn = 2, Error = 3, Fatal = 4 };

struct LogEntry {
  std::string timestamp;
  std::string level;
  std::string category;
  std::string message;
  std::string function;
  std::string file;
  int32_t line = 0;
};

class Logger {
 public:
  static bool Initialize(const std::string& folder, const std::string& appName);
  // Every line also goes to this file (--log FILE); see LogCore::AlsoWriteTo.
  static bool AlsoWriteTo(const std::string& path);
  static void Log(LogLevel level, const std::string& category, const std::string& message);
  static void Log(LogLevel level, const std::string& category, const std::string& message,
                  const std::string& function, const std::string& file, int32_t line);
  // Newest entries, returned oldest first.
  static std::vector<LogEntry> GetRecentEntries(int32_t maxEntries, bool includeDebug);
};
