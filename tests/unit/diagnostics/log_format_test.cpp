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
  for (const auto& c : cases) EXPECT_EQ(IsLogFileName(c.name, "ProductDownloader"), c.isLog) << c.name;
}
