/*
 * Turns log values into text and recognises the file names it makes. FormatLogLine copies its
 * fields unchanged, so they must have gone through LineSafeText first, or a line feed in a message
 * would split one entry over two lines. LogFileName and IsLogFileName describe the same pattern
 * and must be changed together.
 */
#include "diagnostics/log_format.h"

#include <cstdio>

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

std::string LineSafeText(const std::string& text, size_t limit) {
  size_t kept = text.size() <= limit ? text.size() : limit;
  // Never half a UTF-8 sequence: step back over continuation bytes to the start of the last one.
  if (kept < text.size()) {
    // text[kept] is the first byte to be dropped; if it is a continuation byte, the cut would
    // split a character. For "a" followed by the bytes C3 A9 and a limit of 2, text[2] is A9, so
    // back moves to 1, where C3 starts the character; only "a" is kept and the note reports 2
    // bytes.
    size_t back = kept;
    while (back > 0 && kept - back < 3 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    // If three steps back still give a continuation byte, the text is not valid UTF-8, and the cut
    // stays at the limit.
    if ((static_cast<unsigned char>(text[back]) & 0xC0) != 0x80) kept = back;
  }
  std::string out;
  out.reserve(kept + 16);
  // The limit counts bytes of the source text; escapes and the note can make the result longer.
  for (size_t i = 0; i < kept; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 characters whole.
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    }
  }
  if (kept < text.size()) out += " [cut: " + std::to_string(text.size() - kept) + " more bytes]";
  return out;
}
