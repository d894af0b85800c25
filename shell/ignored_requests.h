// One warning per request the dispatcher ignored, at most a few each second: a page that
// floods the bridge with bad requests cannot flood the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class IgnoredRequestWarnings {
 public:
  static constexpr unsigned kLinesPerSecond = 5;

  // The line to log for one ignored request at now, or nothing while the second's lines are
  // spent; the first line after a pause says how many went unlogged.
  std::optional<std::string> Line(const std::string& reason, size_t requestBytes,
                                  std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> windowStart_;
  unsigned linesInWindow_ = 0;
  uint64_t unlogged_ = 0;
};

// Logs the warning for a request the dispatcher ignored (UI thread).
void WarnIgnoredRequest(const std::string& reason, size_t requestBytes);
