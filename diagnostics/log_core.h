// The logger's state and rules as an instance, so tests can run it on their own clocks,
// environment and folders. The program uses one process-wide instance behind Logger.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/logger.h"
#include "platform/append_file.h"

struct LogServices {
  std::function<std::chrono::system_clock::time_point()> wallClock;
  std::function<std::chrono::steady_clock::time_point()> monotonicClock;
  std::function<std::optional<std::string>(const std::string&)> environment;
  std::function<std::string()> accountHome;  // the home folder when $HOME is unset
};

// The real clocks, process environment and account database.
LogServices SystemLogServices();

class LogCore {
 public:
  static constexpr uint64_t kRotateBytes = 10 * 1024 * 1024;
  static constexpr size_t kKeptFiles = 5;
  static constexpr size_t kStoreLimit = 1000;
  static constexpr uint64_t kFlushEveryLines = 100;
  static constexpr std::chrono::seconds kFlushInterval{5};
  // Environment values this long or longer count as unset.
  static constexpr size_t kMaxSettingLength = 4096;
  // Files started within one second are numbered up to this.
  static constexpr unsigned kMaxSequence = 1000;

  explicit LogCore(LogServices services = SystemLogServices());
  LogCore(const LogCore&) = delete;
  LogCore& operator=(const LogCore&) = delete;

  bool Initialize(const std::string& folder, const std::string& appName);
  // Every line from now on (written once the log is initialized) also goes to path, which is
  // opened for appending as AppendFile opens it; no rotation. Callable before Initialize, and
  // a log whose folder fails still writes there. False when path cannot be opened.
  bool AlsoWriteTo(const std::string& path);
  void Log(LogLevel level, const std::string& category, const std::string& message);
  void Log(LogLevel level, const std::string& category, const std::string& message,
           const std::string& function, const std::string& file, int32_t line);
  std::vector<LogEntry> GetRecentEntries(int32_t maxEntries, bool includeDebug);
  // Writes buffered text to the file now.
  void Flush();
  // Flushes, and from then on hands every line to the file at once (the process is ending).
  void FlushAndWriteThrough();

  std::string CurrentFilePath();
  std::string Folder();
  std::string AppName();
  LogLevel MinLevel();

 private:
  struct Location {
    const std::string& function;
    const std::string& file;
    int32_t line;
  };

  void WriteLocked(LogLevel level, const std::string& category, const std::string& message,
                   const Location* location);
  void RotateIfFullLocked();
  void PruneLocked();
  void FlushLocked();
  std::string FolderPathLocked(const std::string& name) const;
  std::string NewFilePathLocked();
  std::string RotationFilePathLocked();
  std::optional<std::string> SettingLocked(const char* name);

  LogServices services_;
  std::mutex lock_;
  bool initialized_ = false;
  LogLevel minLevel_ = LogLevel::Info;
  std::string appName_ = "ProductDownloader";
  std::string logFolder_;
  std::string logFilePath_;
  platform::AppendFile file_;
  platform::AppendFile copy_;  // the file AlsoWriteTo named
  std::string pending_;  // written lines not yet handed to the file
  bool writeThrough_ = false;
  uint64_t linesSinceFlush_ = 0;
  std::chrono::steady_clock::time_point lastFlushTime_;
  std::deque<LogEntry> entries_;
};
