#include "diagnostics/log_format.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/text.h"

const char* LevelText(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Fatal: return "FATAL";
  }
  return "INFO";
}

std::optional<LogLevel> LevelFromSetting(const std::string& value) {
  const std::string upper = ToUpperAscii(value);
  if (upper == "DEBUG") return LogLevel::Debug;
  if (upper == "INFO") return LogLevel::Info;
  if (upper == "WARN") return LogLevel::Warn;
  if (upper == "ERROR" || upper == "ERR") return LogLevel::Error;
  if (upper == "FATAL") return LogLevel::Fatal;
  return std::nullopt;
}

std::string FormatTimestamp(const platform::LocalDateTime& when) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", when.year, when.month, when.day,
                when.hour, when.minute, when.second, when.millisecond);
  return text;
}

std::string LogFileName(const std::string& appName, const platform::LocalDateTime& when, unsigned sequence) {
  char text[64];
  // Fixed widths with the largest unit first make the stamps of one app sort by time when compared
  // as text.
  std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", when.year, when.month, when.day, when.hour,
                when.minute, when.second);
  const std::string suffix = sequence == 0 ? "" : "_" + std::to_string(sequence);
  return appName + "_" + text + suffix + ".log";
}

bool IsLogFileName(const std::string& name, const std::string& appName) {
  // appName + "_" + 8 digits + "_" + 6 digits [+ "_" + digits] + ".log"
  constexpr size_t kStampLength = 1 + 8 + 1 + 6;
  constexpr size_t kMaxSequenceDigits = 9;
  // The length test must come first: it keeps the comparison with the last four characters and the
  // fixed positions read below inside the name.
  if (name.size() < appName.size() + kStampLength + 4 || name.compare(0, appName.size(), appName) != 0 ||
      name.compare(name.size() - 4, 4, ".log") != 0) {
    return false;
  }
  const std::string rest = name.substr(appName.size(), name.size() - appName.size() - 4);
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // The stamp looks like "_20240131_235959": positions 0 and 9 are underscores and the other
  // fourteen are digits. Only the form is checked, not whether the digits make a real date.
  for (size_t i = 0; i < kStampLength; ++i) {
    const bool separator = i == 0 || i == 9;
    if (separator ? rest[i] != '_' : !isDigit(rest[i])) return false;
  }
  if (rest.size() == kStampLength) return true;
  const std::string sequence = rest.substr(kStampLength);
  // What follows the stamp needs an underscore and one to nine digits: "_1" goes on to the digit
  // check, "_" alone is refused.
  if (sequence.size() < 2 || sequence.size() > 1 + kMaxSequenceDigits || sequence[0] != '_') return false;
  for (size_t i = 1; i < sequence.size(); ++i) {
    if (!isDigit(sequence[i])) return false;
  }
  return true;
}

std::string FormatLogLine(const LogEntry& entry, bool withLocation) {
  std::string line;
  line.reserve(entry.timestamp.size() + entry.category.size() + entry.message.size() + 32);
  line += "[";
  line += entry.timestamp;
  line += "] [";
  line += entry.level;
  line += "] [";
  line += entry.category;
  line += "] ";
  line += entry.message;
  if (withLocation) {
    line += " (";
    line += entry.file;
    line += ":";
    line += std::to_string(entry.line);
    line += ", ";
    line += entry.function;
    line += ")";
  }
  line += "\n";
  return line;
}

namespace {

// Characters that end or turn a line for some reader of the log: C1 controls (U+0085 is a
// line break to many), the line and paragraph separators, and the bidirectional controls that
// reorder what follows them.
bool IsUnsafeCodePoint(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// The text one character (or one stray byte) takes in a line.
std::string_view SafeForm(std::string_view text, size_t at, size_t& consumed, char (&escape)[12]) {
  char32_t cp = 0;
  const size_t length = Utf8SequenceAt(text, at, cp);
  consumed = length == 0 ? 1 : length;
  const auto byte = static_cast<unsigned char>(text[at]);
  if (length == 0 || cp < 0x20 || cp == 0x7F) {
    switch (length == 0 ? 0 : cp) {
      case '\n':
        return "\\n";
      case '\r':
        return "\\r";
      case '\t':
        return "\\t";
      default:
        break;
    }
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    return escape;
  }
  if (IsUnsafeCodePoint(cp)) {
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
    return escape;
  }
  return text.substr(at, length);
}

}  // namespace

std::string LineSafeText(const std::string& text, size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit) + 16);
  size_t at = 0;
  char escape[12];
  while (at < text.size()) {
    if (const auto c = static_cast<unsigned char>(text[at]); c >= 0x20 && c < 0x7F) {
      if (out.size() + 1 > limit) break;
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    size_t consumed = 0;
    const std::string_view piece = SafeForm(text, at, consumed, escape);
    // The limit counts what goes into the line, so whole characters and whole escapes only.
    if (out.size() + piece.size() > limit) break;
    out += piece;
    at += consumed;
  }
  if (at < text.size()) out += " [cut: " + std::to_string(text.size() - at) + " more bytes]";
  return out;
}
