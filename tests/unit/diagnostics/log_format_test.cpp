/*
 * Pins down the text forms that the logger writes and later recognises again: level names, file
 * names, timestamps and escaped message text. The functions are called directly with fixed values,
 * without a logger, clock or file. File names are made by LogFileName and recognised by
 * IsLogFileName, so a change to one form has to be made in both.
 */
#include "diagnostics/log_format.h"

#include <gtest/gtest.h>

TEST(LogFormat, LevelTextCoversTheTableAndWritesOthersAsInfo) {
  EXPECT_STREQ(LevelText(LogLevel::Debug), "DEBUG");
  EXPECT_STREQ(LevelText(LogLevel::Info), "INFO");
  EXPECT_STREQ(LevelText(LogLevel::Warn), "WARN");
  EXPECT_STREQ(LevelText(LogLevel::Error), "ERROR");
  EXPECT_STREQ(LevelText(LogLevel::Fatal), "FATAL");
  EXPECT_STREQ(LevelText(static_cast<LogLevel>(7)), "INFO");
  EXPECT_STREQ(LevelText(static_cast<LogLevel>(-1)), "INFO");
}

TEST(LogFormat, FileNameAndTimestampForms) {
  const platform::LocalDateTime when{2025, 3, 14, 9, 30, 5, 7};
  EXPECT_EQ(LogFileName("ProductDownloader", when), "ProductDownloader_20250314_093005.log");
  // The optional last argument becomes the number after the time, and leaving it out adds nothing.
  // Fields are padded with zeros, so month 3 becomes "03" and 7 milliseconds become ".007".
  EXPECT_EQ(LogFileName("ProductDownloader", when, 2), "ProductDownloader_20250314_093005_2.log");
  EXPECT_EQ(FormatTimestamp(when), "2025-03-14 09:30:05.007");
}

TEST(LogFormat, OnlyNamesOfTheOwnFormCountAsLogFiles) {
  const struct {
    const char* name;
    bool isLog;
  } cases[] = {
      {"ProductDownloader_20250314_093005.log", true},
      {"ProductDownloader_20250314_093005_1.log", true},
      {"ProductDownloader_20250314_093005_123.log", true},
      {"ProductDownloader_20250314_093005_.log", false},
      {"ProductDownloader_20250314_093005_x.log", false},
      {"ProductDownloader_20250314_093005_1_2.log", false},
      {"ProductDownloader_20250314_093005.log.bak", false},
      {"ProductDownloader_2025031_0930051.log", false},
      {"ProductDownloader_20250314-093005.log", false},
      {"ProductDownloader_2025031x_093005.log", false},
      {"OtherApp_20250314_093005.log", false},
      {"productdownloader_20250314_093005.log", false},
      {"ProductDownloader_20250314_093005.txt", false},
      {"notes.log", false},
      {"", false},
  };
  // The whole name must match, case included: eight digits, six digits, then at most one group of
  // digits. "2025031_0930051" has fourteen digits in all but is split 7 and 7, so it fails.
  for (const auto& c : cases) EXPECT_EQ(IsLogFileName(c.name, "ProductDownloader"), c.isLog) << c.name;
}

TEST(LogFormat, LineSafeTextEscapesControlsAndCutsAtACharacterBoundary) {
  const struct {
    std::string text;
    size_t limit;
    std::string expected;
  } cases[] = {
      {"plain C:\\path caf\xC3\xA9", 100, "plain C:\\path caf\xC3\xA9"},
      {"a\nb\rc\td", 100, "a\\nb\\rc\\td"},
      {std::string("nul\0x", 5) + "\x1B[2J\x7F\x1F", 100, "nul\\x00x\\x1B[2J\\x7F\\x1F"},
      {"abcdef", 4, "abcd [cut: 2 more bytes]"},
      // The cut falls inside the two bytes of the e with acute accent: the whole character goes.
      {"abc\xC3\xA9z", 4, "abc [cut: 3 more bytes]"},
      {"abc\xE2\x9C\x93", 5, "abc [cut: 3 more bytes]"},
      {"abc\xE2\x9C\x93", 6, "abc\xE2\x9C\x93"},
      // The limit counts what the caller gave, not the escapes.
      {"\n\n\n", 2, "\\n\\n [cut: 1 more bytes]"},
  };
  // A backslash is not doubled, so an escaped line break looks the same as a typed backslash and
  // n.
  for (const auto& c : cases) EXPECT_EQ(LineSafeText(c.text, c.limit), c.expected) << c.text;
  EXPECT_EQ(kMaxLoggedTextBytes, 16u * 1024);
}
