/*
 * Limits warnings by counting lines in a window of one second and carrying the number of
 * suppressed ones over to the next line that is logged.
 */
#include "shell/ignored_requests.h"

#include "diagnostics/logger.h"

std::optional<std::string> IgnoredRequestWarnings::Line(const std::string& reason, size_t requestBytes,
                                                        std::chrono::steady_clock::time_point now) {
  // The window opens with a request, not on a clock second. Of eight requests within it five are
  // logged, and the next window's first line reports "3 more".
  if (!windowStart_ || now - *windowStart_ >= std::chrono::seconds(1)) {
    windowStart_ = now;
    linesInWindow_ = 0;
  }
  if (linesInWindow_ >= kLinesPerSecond) {
    ++unlogged_;
    return std::nullopt;
  }
  ++linesInWindow_;
  std::string line = "Ignored a web message of " + std::to_string(requestBytes) + " bytes: " + reason;
  if (unlogged_ > 0) line += " (" + std::to_string(unlogged_) + " more since the last line, not logged)";
  unlogged_ = 0;
  return line;
}

void WarnIgnoredRequest(const std::string& reason, size_t requestBytes) {
  static IgnoredRequestWarnings warnings;  // UI thread only
  if (const auto line = warnings.Line(reason, requestBytes, std::chrono::steady_clock::now())) {
    Logger::Log(LogLevel::Warn, "engine", *line);
  }
}
