// The textual forms of the log: level names, timestamps, file names and lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "diagnostics/logger.h"
#include "platform/local_time.h"

// "DEBUG" .. "FATAL"; any value outside the enumerators is written as "INFO".
const char* LevelText(LogLevel level);

// The minimum level a VRH_LOG_LEVEL value names (any letter case, "ERR" for Error), or
// nothing for a value outside the table.
std::optional<LogLevel> LevelFromSetting(const std::string& value);

// "YYYY-MM-DD HH:MM:SS.mmm"
std::string FormatTimestamp(const platform::LocalDateTime& when);

// appName "_" YYYYMMDD "_" HHMMSS ".log"; with a sequence number above 0, "_" and the number
// come before ".log" (a second file started within the same second).
std::string LogFileName(const std::string& appName, const platform::LocalDateTime& when, unsigned sequence = 0);

// True for names LogFileName makes for this appName, whatever the date, time and sequence.
bool IsLogFileName(const std::string& name, const std::string& appName);

// Text longer than this is cut before it goes into a line (each of category, message,
// function and file).
inline constexpr size_t kMaxLoggedTextBytes = 16 * 1024;

// Text as it goes into a line, in the file and in the store: control characters (C0 and DEL)
// written as escapes (\n, \r, \t, \xHH), so that one entry is always one line; text longer
// than limit is cut at a character boundary and ends with a note of how many bytes were cut.
std::string LineSafeText(const std::string& text, size_t limit = kMaxLoggedTextBytes);

// One line with its line feed; the source location is appended when withLocation is set.
std::string FormatLogLine(const LogEntry& entry, bool withLocation);
