#include "diagnostics/log_core.h"

#include <algorithm>
#include <filesystem>

#include "base/paths.h"
#include "diagnostics/log_folder.h"
#include "diagnostics/log_format.h"
#include "platform/local_time.h"
#include "platform/system.h"

namespace fs = std::filesystem;

LogServices SystemLogServices() {
  return LogServices{
      [] { return std::chrono::system_clock::now(); },
      [] { return std::chrono::steady_clock::now(); },
      [](const std::string& name) { return platform::GetEnv(name); },
      [] { return platform::AccountHomeFolder(); },
  };
}

LogCore::LogCore(LogServices services) : services_(std::move(services)) {
  lastFlushTime_ = services_.monotonicClock();
}

std::optional<std::string> LogCore::SettingLocked(const char* name) {
  auto value = services_.environment(name);
  if (value && value->size() >= kMaxSettingLength) return std::nullopt;
  return value;
}

std::string LogCore::FolderPathLocked(const std::string& name) const {
  if (!logFolder_.empty() && logFolder_.back() == '/') return logFolder_ + name;
  return logFolder_ + "/" + name;
}

std::string LogCore::NewFilePathLocked() {
  return FolderPathLocked(LogFileName(appName_, platform::ToLocalDateTime(services_.wallClock())));
}

std::string LogCore::RotationFilePathLocked() {
  // A file started within the same second as the full one would be that full file again:
  // number the next one instead, so no file grows past the limit.
  const platform::LocalDateTime now = platform::ToLocalDateTime(services_.wallClock());
  std::string path;
  for (unsigned sequence = 0; sequence <= kMaxSequence; ++sequence) {
    path = FolderPathLocked(LogFileName(appName_, now, sequence));
    if (path == logFilePath_) continue;
    std::error_code error;
    const auto size = fs::file_size(Utf8Path(path), error);
    if (error || size < kRotateBytes) break;
  }
  return path;
}

bool LogCore::Initialize(const std::string& folder, const std::string& appName) {
  std::lock_guard guard(lock_);
  if (initialized_) return true;
  if (!appName.empty()) appName_ = appName;

  std::string chosen;
  if (const auto dir = SettingLocked("VRH_LOG_DIR"); dir && !dir->empty()) {
    chosen = *dir;
  } else if (!folder.empty()) {
    chosen = folder;
  } else {
    chosen = DefaultLogFolder(services_.environment, services_.accountHome());
  }
  // The folder is private: the log tells what the machine does. No folder on the way may be
  // another user's or their link.
  bool opened = !chosen.empty() && platform::MakePrivateFolder(chosen).ok();
  if (opened) {
    logFolder_ = chosen;
    logFilePath_ = NewFilePathLocked();
    opened = file_.Open(logFilePath_).ok();
  }
  // The file a deployment asked for is written even without the rotating ones.
  if (!opened && !copy_.IsOpen()) return false;

  const auto devSetting = SettingLocked("VRH_IS_DEV");
  const bool developer = devSetting && !devSetting->empty() && *devSetting != "0";
  const auto levelSetting = SettingLocked("VRH_LOG_LEVEL");
  if (!levelSetting || levelSetting->empty()) {
    minLevel_ = developer ? LogLevel::Debug : LogLevel::Info;
  } else if (const auto level = LevelFromSetting(*levelSetting)) {
    minLevel_ = *level;
  }

  initialized_ = true;
  lastFlushTime_ = services_.monotonicClock();
  linesSinceFlush_ = 0;
  WriteLocked(LogLevel::Info, "Logger",
              std::string("Logger initialized (min=") + LevelText(minLevel_) + ", dev=" + (developer ? "1" : "0") +
                  ")",
              nullptr);
  if (!opened) WriteLocked(LogLevel::Error, "Logger", "Log folder unusable: " + chosen, nullptr);
  FlushLocked();
  return opened;
}

bool LogCore::AlsoWriteTo(const std::string& path) {
  std::lock_guard guard(lock_);
  return copy_.Open(path).ok();
}

void LogCore::Log(LogLevel level, const std::string& category, const std::string& message) {
  std::lock_guard guard(lock_);
  WriteLocked(level, category, message, nullptr);
}

void LogCore::Log(LogLevel level, const std::string& category, const std::string& message,
                  const std::string& function, const std::string& file, int32_t line) {
  std::lock_guard guard(lock_);
  const Location location{function, file, line};
  WriteLocked(level, category, message, &location);
}

void LogCore::WriteLocked(LogLevel level, const std::string& category, const std::string& message,
                          const Location* location) {
  if (!initialized_ || static_cast<int>(level) < static_cast<int>(minLevel_)) return;
  try {
    RotateIfFullLocked();
    LogEntry entry;
    entry.timestamp = FormatTimestamp(platform::ToLocalDateTime(services_.wallClock()));
    entry.level = LevelText(level);
    // What the page or an archive names goes in escaped and bounded: it can neither forge
    // lines nor grow a file or the store without limit.
    entry.category = LineSafeText(category);
    entry.message = LineSafeText(message);
    if (location) {
      entry.function = LineSafeText(location->function);
      entry.file = LineSafeText(location->file);
      entry.line = location->line;
    }
    // A closed stream (a failed rotation) still keeps the entry for the page.
    if (file_.IsOpen() || copy_.IsOpen()) pending_ += FormatLogLine(entry, location != nullptr);
    ++linesSinceFlush_;
    if (entries_.size() >= kStoreLimit) entries_.pop_front();
    entries_.push_back(std::move(entry));

    const auto now = services_.monotonicClock();
    if (writeThrough_) {
      FlushLocked();
    } else if (linesSinceFlush_ >= kFlushEveryLines || now - lastFlushTime_ >= kFlushInterval) {
      FlushLocked();
      linesSinceFlush_ = 0;
      lastFlushTime_ = now;
    }
  } catch (...) {
    // A line that cannot be written is lost; the caller never learns of it.
  }
}

void LogCore::FlushLocked() {
  if (pending_.empty()) return;
  // Text that cannot be written is dropped rather than kept growing (a full disk).
  if (file_.IsOpen()) file_.Write(pending_);
  if (copy_.IsOpen()) copy_.Write(pending_);
  pending_.clear();
}

void LogCore::RotateIfFullLocked() {
  if (!file_.IsOpen()) return;
  FlushLocked();
  std::error_code error;
  const auto size = fs::file_size(Utf8Path(logFilePath_), error);
  if (error || size < kRotateBytes) return;
  file_.Close();
  logFilePath_ = RotationFilePathLocked();
  file_.Open(logFilePath_);
  PruneLocked();
}

void LogCore::PruneLocked() {
  struct OldFile {
    fs::path path;
    fs::file_time_type written;
  };
  std::vector<OldFile> others;
  std::error_code error;
  const fs::path current = Utf8Path(logFilePath_);
  fs::directory_iterator it(Utf8Path(logFolder_), error);
  if (error) return;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return;
    const fs::path& path = it->path();
    if (!IsLogFileName(path.filename().string(), appName_)) continue;
    std::error_code entryError;
    if (!fs::is_regular_file(path, entryError)) continue;  // follows symbolic links
    if (path.filename() == current.filename()) continue;  // always among the kept files
    const auto written = fs::last_write_time(path, entryError);
    if (entryError) return;
    others.push_back({path, written});
  }
  if (error) return;
  std::sort(others.begin(), others.end(),
            [](const OldFile& a, const OldFile& b) { return a.written < b.written; });
  const size_t keepOthers = kKeptFiles - 1;
  if (others.size() <= keepOthers) return;
  const size_t removeCount = others.size() - keepOthers;
  for (size_t i = 0; i < removeCount; ++i) {
    std::error_code removeError;
    fs::remove(others[i].path, removeError);  // one that cannot go stays; go on with the next
  }
}

std::vector<LogEntry> LogCore::GetRecentEntries(int32_t maxEntries, bool includeDebug) {
  std::lock_guard guard(lock_);
  std::vector<LogEntry> result;
  // Compared as an unsigned count: a negative bound is never reached.
  const auto limit = static_cast<uint32_t>(maxEntries);
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!includeDebug && it->level == "DEBUG") continue;
    result.push_back(*it);
    if (result.size() >= limit) break;
  }
  std::reverse(result.begin(), result.end());
  return result;
}

void LogCore::Flush() {
  std::lock_guard guard(lock_);
  FlushLocked();
}

void LogCore::FlushAndWriteThrough() {
  std::lock_guard guard(lock_);
  FlushLocked();
  writeThrough_ = true;
}

std::string LogCore::CurrentFilePath() {
  std::lock_guard guard(lock_);
  return logFilePath_;
}

std::string LogCore::Folder() {
  std::lock_guard guard(lock_);
  return logFolder_;
}

std::string LogCore::AppName() {
  std::lock_guard guard(lock_);
  return appName_;
}

LogLevel LogCore::MinLevel() {
  std::lock_guard guard(lock_);
  return minLevel_;
}
