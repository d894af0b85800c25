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
      // The limit counts what goes into the line: escapes and all.
      {"\n\n\n", 2, "\\n [cut: 2 more bytes]"},
      {"\n\n\n", 5, "\\n\\n [cut: 1 more bytes]"},
      {"ab\x1B", 5, "ab [cut: 1 more bytes]"},
      {"ab\x1B", 6, "ab\\x1B"},
      // C1 controls (CSI, NEL), the line and paragraph separators and the bidirectional
      // controls break or turn lines for some readers: written as escapes of their code point.
      {"a\xC2\x9B"
       "31mb\xC2\x85[ERROR] c",
       100, "a\\u009B31mb\\u0085[ERROR] c"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", 100, "\\u0080\\u009F\xC2\xA0"},
      {"x\xE2\x80\xA8y\xE2\x80\xA9z", 100, "x\\u2028y\\u2029z"},
      {"\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\xA9", 100, "\\u202A\\u202E\\u2066\\u2069\\u2029"},
      {"\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", 100, "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      // Bytes that are not UTF-8 (a raw CSI from a server, overlong forms, surrogates, a cut
      // sequence) are escaped one byte at a time; the valid text around them stays.
      {"h: \x9B"
       "31m",
       100, "h: \\x9B31m"},
      {"\xC0\x8A|\xED\xA0\x80|\xF4\x90\x80\x80|\xE2\x80", 100,
       "\\xC0\\x8A|\\xED\\xA0\\x80|\\xF4\\x90\\x80\\x80|\\xE2\\x80"},
      {"\xF0\x9F\x98\x80 ok", 100, "\xF0\x9F\x98\x80 ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(LineSafeText(c.text, c.limit), c.expected) << c.text;
  EXPECT_EQ(kMaxLoggedTextBytes, 16u * 1024);
}

TEST(LogFormat, TheCutBoundsTheEscapedText) {
  // A message of control bytes grows fourfold when escaped; the line still stays within the cut.
  const std::string controls(kMaxLoggedTextBytes, '\x01');
  const std::string text = LineSafeText(controls);
  const size_t kept = kMaxLoggedTextBytes / 4;
  EXPECT_EQ(text, [&] {
    std::string expected;
    for (size_t i = 0; i < kept; ++i) expected += "\\x01";
    return expected + " [cut: " + std::to_string(controls.size() - kept) + " more bytes]";
  }());
  const std::string separators = [] {
    std::string s;
    for (int i = 0; i < 10000; ++i) s += "\xE2\x80\xA8";
    return s;
  }();
  const std::string cut = LineSafeText(separators);
  EXPECT_LE(cut.size(), kMaxLoggedTextBytes + std::string(" [cut: 99999 more bytes]").size());
  EXPECT_EQ(cut.find("\xE2"), std::string::npos);
}
