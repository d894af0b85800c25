/*
 * Drives LogCore against real files in a scratch folder, while its environment, account home and
 * clocks come from a scripted world that the tests change. A line that passes the minimum level
 * goes both to a store in memory, read with GetRecentEntries, and to a file that is buffered,
 * rotated when full and pruned to the newest few. Initialize has to succeed before either receives
 * anything; AlsoWriteTo adds a further file that works even when the log folder fails. Tests set
 * the environment before Initialize, move the clocks afterwards, and flush before they read or
 * resize a file.
 */
#include "diagnostics/log_core.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "base/paths.h"
#include "diagnostics/log_folder.h"
#include "diagnostics/log_format.h"
#include "log_test_support.h"
#include "platform/system.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class LogCoreTest : public ::testing::Test {
 protected:
  // Puts the account's home inside the scratch folder, so the default log folder is never made in
  // the home of whoever runs the tests.
  LogCoreTest() { world.accountHome = scratch.path() + "/home"; }

  // Makes the logger on first use. The world can still be changed after that: the rotation tests
  // move wallNow on a running logger and expect the new time in the next file name.
  LogCore& Core() {
    if (!core) core = std::make_unique<LogCore>(world.Services());
    return *core;
  }
  bool Start() { return Core().Initialize(scratch.path() + "/logs", "ProductDownloader"); }
  // Flushes first, because the newest line may still be in the buffer. After a rotation this reads
  // the new file only.
  std::string FileText() {
    Core().Flush();
    return ReadWholeFile(Core().CurrentFilePath());
  }
  // File names carry the local time to the second, so a test has to move wallNow by at least 1s to
  // get a different plain name.
  std::string FileNameAt(std::chrono::system_clock::time_point when) {
    return LogFileName("ProductDownloader", platform::ToLocalDateTime(when));
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // logger closes its files and lets go of the world's services before the scratch folder is
  // removed.
  ScratchFolder scratch;
  ScriptedLogWorld world;
  std::unique_ptr<LogCore> core;
};

std::vector<std::string> Messages(const std::vector<LogEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.message);
  return out;
}

}  // namespace

TEST_F(LogCoreTest, WritesBeforeInitializeLeaveNothing) {
  Core().Log(LogLevel::Error, "engine", "too early");
  // A count of -1 asks for everything and true includes debug lines, so an empty result means
  // nothing was stored at all.
  EXPECT_TRUE(Core().GetRecentEntries(-1, true).empty());
  ASSERT_TRUE(Start());
  EXPECT_EQ(FileText().find("too early"), std::string::npos);
}

TEST_F(LogCoreTest, SecondInitializeChangesNothing) {
  ASSERT_TRUE(Start());
  const std::string file = Core().CurrentFilePath();
  // The level and the clock are both changed so that a second Initialize that did take effect
  // would show in MinLevel and in the file name.
  world.environment["VRH_LOG_LEVEL"] = "ERROR";
  world.wallNow += 10s;
  EXPECT_TRUE(Core().Initialize(scratch.path() + "/other", "OtherApp"));
  EXPECT_EQ(Core().CurrentFilePath(), file);
  EXPECT_EQ(Core().Folder(), scratch.path() + "/logs");
  EXPECT_EQ(Core().AppName(), "ProductDownloader");
  EXPECT_EQ(Core().MinLevel(), LogLevel::Info);
  EXPECT_FALSE(fs::exists(scratch.path() + "/other"));
}

TEST_F(LogCoreTest, FolderChoiceAndApplicationName) {
  // Empty arguments: the user's own state folder (here from the account, $HOME being unset),
  // the default name.
  ASSERT_TRUE(Core().Initialize("", ""));
#ifdef _WIN32
  const std::string folder = platform::TempFolder() + "/Vornhal/Logs";
#else
  const std::string folder = world.accountHome + "/.local/state/vornhal/logs";
#endif
  EXPECT_EQ(Core().Folder(), folder);
  EXPECT_EQ(Core().CurrentFilePath(), folder + "/" + FileNameAt(world.wallNow));
#ifndef _WIN32  // permission bits: on Windows the folder takes the access of the user's temporary folder
  struct stat info {};
  ASSERT_EQ(stat(Core().Folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(Core().CurrentFilePath().c_str(), &info), 0);
  // Only the bits of the group and of others are checked; what the owner may do is left open.
  EXPECT_EQ(info.st_mode & 0077, 0u);
#endif
}

#ifndef _WIN32  // the XDG folders; Windows keeps the log in its temporary folder
TEST(DefaultLogFolder, PerUserStateFolder) {
  // XDG_STATE_HOME is tried first, then HOME, then the account's home, and a setting counts only
  // when it is an absolute path. A slash at its end is dropped, so a HOME of "/" gives "/.local"
  // and not "//.local". With no usable folder the result is empty.
  const struct {
    std::map<std::string, std::string> environment;
    std::string accountHome;
    std::string expected;
  } cases[] = {
      {{{"XDG_STATE_HOME", "/s/state/"}, {"HOME", "/h"}}, "/acct", "/s/state/vornhal/logs"},
      {{{"HOME", "/h/"}}, "/acct", "/h/.local/state/vornhal/logs"},
      // Relative or empty settings do not count.
      {{{"XDG_STATE_HOME", "state"}, {"HOME", ""}}, "/acct", "/acct/.local/state/vornhal/logs"},
      {{{"HOME", "relative"}}, "", ""},
      {{}, "", ""},
      {{{"HOME", "/"}}, "", "/.local/state/vornhal/logs"},
  };
  for (const auto& c : cases) {
    // Keeps a variable that is not set (nothing) apart from one that is set to an empty string;
    // both must lead on to the next choice.
    const auto lookup = [&c](const std::string& name) -> std::optional<std::string> {
      const auto it = c.environment.find(name);
      if (it == c.environment.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(DefaultLogFolder(lookup, c.accountHome), c.expected) << c.expected;
  }
}
#endif

#ifndef _WIN32  // owners by user id and links of other users are POSIX rules
TEST_F(LogCoreTest, NoFolderOnTheWayMayBeAnotherUsersOrTheirLink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
  constexpr uid_t kOtherUser = 54321;
  const std::string foreign = scratch.path() + "/foreign";
  fs::create_directory(foreign);
  ASSERT_EQ(chown(foreign.c_str(), kOtherUser, kOtherUser), 0);
  // The folder to be made is new, but the one above it belongs to another user, who could replace
  // what is in it.
  EXPECT_FALSE(Core().Initialize(foreign + "/logs", ""));
  // Another user's link to a folder of the system's (the old shared default's attack).
  const std::string planted = scratch.path() + "/planted";
  fs::create_directory_symlink(scratch.path(), planted);
  // lchown changes the owner of the link itself; chown would follow it and give away the scratch
  // folder.
  ASSERT_EQ(lchown(planted.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_FALSE(Core().Initialize(planted + "/logs", ""));
  // The refusal has to come before anything is made through the link, even though the folder it
  // leads to is the user's own.
  EXPECT_FALSE(fs::exists(scratch.path() + "/logs"));
  // A link of the user's own is theirs to make.
  const std::string own = scratch.path() + "/own";
  fs::create_directory_symlink(scratch.path(), own);
  // The same logger is used after two refusals: only an Initialize that succeeded makes later
  // calls do nothing.
  EXPECT_TRUE(Core().Initialize(own + "/logs", ""));
}
#endif

TEST_F(LogCoreTest, LogDirSettingWinsOverTheArgument) {
  world.environment["VRH_LOG_DIR"] = scratch.path() + "/from-env";
  ASSERT_TRUE(Core().Initialize(scratch.path() + "/from-arg", "Tool"));
  EXPECT_EQ(Core().Folder(), scratch.path() + "/from-env");
  EXPECT_EQ(Core().AppName(), "Tool");
  EXPECT_FALSE(fs::exists(scratch.path() + "/from-arg"));
}

TEST_F(LogCoreTest, EmptyOrOverlongLogDirSettingIsIgnored) {
  // 4096 characters is the shortest length that counts as too long.
  for (const std::string& value : {std::string(), std::string(4096, 'x')}) {
    // Each pass needs a world and a logger of its own, since a logger that has started ignores
    // further calls to Initialize.
    ScriptedLogWorld local = world;
    local.environment["VRH_LOG_DIR"] = value;
    LogCore fresh(local.Services());
    ASSERT_TRUE(fresh.Initialize(scratch.path() + "/arg", ""));
    EXPECT_EQ(fresh.Folder(), scratch.path() + "/arg");
  }
}

TEST_F(LogCoreTest, FailedInitializeLeavesTheLoggerOffAndCanBeRetried) {
  // A plain file where a folder is needed makes the call fail for root too, which permission bits
  // would not.
  const std::string blocker = scratch.path() + "/plain-file";
  std::ofstream(blocker) << "x";
  EXPECT_FALSE(Core().Initialize(blocker + "/logs", "Tool"));
  Core().Log(LogLevel::Error, "engine", "dropped");
  EXPECT_TRUE(Core().GetRecentEntries(-1, true).empty());
  // The name is taken over although the call failed.
  EXPECT_EQ(Core().AppName(), "Tool");

#ifndef _WIN32  // Wine cannot make symbolic links; the Windows folder rules are tested in tests/windows
  // A foreign or linked folder is refused like one that cannot be made.
  fs::create_directory_symlink(scratch.path(), scratch.path() + "/link");
  EXPECT_FALSE(Core().Initialize(scratch.path() + "/link", ""));
#endif

  EXPECT_TRUE(Start());
  // The one entry is the initialisation line; the line logged while the logger was off was not
  // kept for later.
  EXPECT_EQ(Core().GetRecentEntries(-1, true).size(), 1u);
}

// --log FILE: the same lines as the rotating file, from its first line on, appended.
TEST_F(LogCoreTest, TheRequestedFileGetsEveryLineOfTheLog) {
  const std::string copy = scratch.path() + "/run.log";
  std::ofstream(copy, std::ios::binary) << "an earlier run\n";
  // Comes before Start so that the initialisation line reaches this file as well.
  ASSERT_TRUE(Core().AlsoWriteTo(copy));
  ASSERT_TRUE(Start());
  Core().Log(LogLevel::Info, "engine", "Process exited code=0");
  Core().Log(LogLevel::Debug, "engine", "below the level");
  const std::string logged = FileText();
  EXPECT_NE(logged.find("Logger initialized"), std::string::npos);
  // An exact comparison: the old text stays in front, the debug line is in neither file, and the
  // Flush inside FileText has to cover this file too.
  EXPECT_EQ(ReadWholeFile(copy), "an earlier run\n" + logged);
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(stat(copy.c_str(), &info), 0);
  const std::string fresh = scratch.path() + "/fresh.log";
  // The logger is a temporary, so it is gone and its file closed by the end of the statement.
  ASSERT_TRUE(LogCore(world.Services()).AlsoWriteTo(fresh));
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a new file is the owner's only";
#endif
}

TEST_F(LogCoreTest, TheRequestedFileIsWrittenWhenTheLogFolderFails) {
  const std::string blocker = scratch.path() + "/plain-file";
  std::ofstream(blocker) << "x";
  const std::string copy = scratch.path() + "/run.log";
  ASSERT_TRUE(Core().AlsoWriteTo(copy));
  EXPECT_FALSE(Core().Initialize(blocker + "/logs", "Tool"));
  Core().Log(LogLevel::Error, "engine", "still written");
  Core().Flush();
  const std::string text = ReadWholeFile(copy);
  // The requested file is the one place that can tell why there is no log, so the failure itself
  // is written there.
  EXPECT_NE(text.find("[ERROR] [Logger] Log folder unusable: " + blocker + "/logs"), std::string::npos) << text;
  EXPECT_NE(text.find("[ERROR] [engine] still written"), std::string::npos) << text;
}

TEST_F(LogCoreTest, ARequestedFileThatCannotBeOpenedIsRefused) {
  // The folder of the requested file is not made for it, unlike the log folder.
  EXPECT_FALSE(Core().AlsoWriteTo(scratch.path() + "/no-such-folder/run.log"));
  // A folder.
  EXPECT_FALSE(Core().AlsoWriteTo(scratch.path()));
#ifndef _WIN32  // Wine cannot make symbolic links
  const std::string target = scratch.path() + "/target";
  std::ofstream(target) << "";
  fs::create_symlink(target, scratch.path() + "/link.log");
  // A link is refused even though the file it leads to is a plain one that could be written.
  EXPECT_FALSE(Core().AlsoWriteTo(scratch.path() + "/link.log"));
#endif
  // A refused file leaves the logger usable, and the log itself starts as usual.
  ASSERT_TRUE(Start());
  EXPECT_NE(FileText().find("Logger initialized"), std::string::npos);
}

struct LevelCase {
  // No value means the variable is not set at all, which the table keeps apart from an empty
  // string.
  std::optional<std::string> logLevel;
  std::optional<std::string> isDev;
  LogLevel expected;
  const char* initLine;  // nullptr when the line is filtered out
};

class LogLevelSetting : public LogCoreTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LogLevelSetting, ChoosesTheMinimumLevel) {
  const LevelCase& c = GetParam();
  if (c.logLevel) world.environment["VRH_LOG_LEVEL"] = *c.logLevel;
  if (c.isDev) world.environment["VRH_IS_DEV"] = *c.isDev;
  ASSERT_TRUE(Start());
  EXPECT_EQ(Core().MinLevel(), c.expected);
  const std::string text = FileText();
  if (c.initLine) {
    // The pattern spans the whole file, from the timestamp to the final newline, so it also shows
    // that nothing but the initialisation line was written.
    const std::regex first(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )" + std::string(c.initLine) + "\n$");
    EXPECT_TRUE(std::regex_match(text, first)) << text;
  } else {
    EXPECT_EQ(text, "");
  }
}

// VRH_IS_DEV is on for any value but an empty one, "0" or one that is too long, so "00" turns it
// on. It lowers the level to Debug only while VRH_LOG_LEVEL counts as unset: "verbose" is no known
// level, yet it gives Info even with dev=1. The initialisation line is logged at Info, so it is
// missing from Warn upwards.
INSTANTIATE_TEST_SUITE_P(
    Table, LogLevelSetting,
    ::testing::Values(
        LevelCase{std::nullopt, std::nullopt, LogLevel::Info, R"(\[INFO\] \[Logger\] Logger initialized \(min=INFO, dev=0\))"},
        LevelCase{"", "", LogLevel::Info, R"(\[INFO\] \[Logger\] Logger initialized \(min=INFO, dev=0\))"},
        LevelCase{std::nullopt, "0", LogLevel::Info, R"(\[INFO\] \[Logger\] Logger initialized \(min=INFO, dev=0\))"},
        LevelCase{std::nullopt, "1", LogLevel::Debug, R"(\[INFO\] \[Logger\] Logger initialized \(min=DEBUG, dev=1\))"},
        LevelCase{std::nullopt, "true", LogLevel::Debug, R"(\[INFO\] \[Logger\] Logger initialized \(min=DEBUG, dev=1\))"},
        LevelCase{std::nullopt, "00", LogLevel::Debug, R"(\[INFO\] \[Logger\] Logger initialized \(min=DEBUG, dev=1\))"},
        LevelCase{"debug", std::nullopt, LogLevel::Debug, R"(\[INFO\] \[Logger\] Logger initialized \(min=DEBUG, dev=0\))"},
        LevelCase{"Info", "1", LogLevel::Info, R"(\[INFO\] \[Logger\] Logger initialized \(min=INFO, dev=1\))"},
        LevelCase{"warn", std::nullopt, LogLevel::Warn, nullptr},
        LevelCase{"Err", std::nullopt, LogLevel::Error, nullptr},
        LevelCase{"ERROR", std::nullopt, LogLevel::Error, nullptr},
        LevelCase{"fatal", std::nullopt, LogLevel::Fatal, nullptr},
        LevelCase{"verbose", "1", LogLevel::Info, R"(\[INFO\] \[Logger\] Logger initialized \(min=INFO, dev=1\))"},
        // Values of 4096 characters or more count as unset.
        LevelCase{std::string(4096, 'W'), "1", LogLevel::Debug, R"(\[INFO\] \[Logger\] Logger initialized \(min=DEBUG, dev=1\))"},
        LevelCase{std::nullopt, std::string(4096, '1'), LogLevel::Info, R"(\[INFO\] \[Logger\] Logger initialized \(min=INFO, dev=0\))"}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST_F(LogCoreTest, LinesBelowTheMinimumReachNeitherFileNorStore) {
  world.environment["VRH_LOG_LEVEL"] = "ERROR";
  ASSERT_TRUE(Start());
  Core().Log(LogLevel::Info, "engine", "info");
  Core().Log(LogLevel::Warn, "engine", "warn");
  Core().Log(LogLevel::Error, "engine", "error");
  // A number outside the named levels must not get past the minimum.
  Core().Log(static_cast<LogLevel>(-3), "engine", "negative");
  EXPECT_EQ(Messages(Core().GetRecentEntries(-1, true)), std::vector<std::string>{"error"});
  const std::string text = FileText();
  EXPECT_EQ(text.find("info"), std::string::npos);
  EXPECT_EQ(text.find("warn"), std::string::npos);
  EXPECT_NE(text.find("[ERROR] [engine] error\n"), std::string::npos);
}

TEST_F(LogCoreTest, LineFormsAndStoredEntries) {
  ASSERT_TRUE(Start());
  // A level without a name is not dropped here but logged as INFO.
  Core().Log(static_cast<LogLevel>(7), "engine", "odd level");
  Core().Log(LogLevel::Warn, "UI", "from page", "onClick", "app.js", -12);
  // Two entries leave out the initialisation line, which is the oldest of the three.
  const auto entries = Core().GetRecentEntries(2, true);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, "INFO");
  EXPECT_EQ(entries[0].function, "");
  EXPECT_EQ(entries[0].file, "");
  EXPECT_EQ(entries[0].line, 0);
  EXPECT_EQ(entries[1].level, "WARN");
  EXPECT_EQ(entries[1].function, "onClick");
  EXPECT_EQ(entries[1].file, "app.js");
  EXPECT_EQ(entries[1].line, -12);
  const std::string text = FileText();
  EXPECT_NE(text.find("[" + entries[0].timestamp + "] [INFO] [engine] odd level\n"), std::string::npos);
  // The part in brackets at the end appears only when a place was given; the line above ends right
  // after its message. A negative line number is kept as it is.
  EXPECT_NE(text.find("[" + entries[1].timestamp + "] [WARN] [UI] from page (app.js:-12, onClick)\n"),
            std::string::npos);
}

TEST_F(LogCoreTest, EveryEntryIsOneBoundedLineInFileAndStore) {
  world.environment["VRH_LOG_LEVEL"] = "WARN";  // no initialisation line
  ASSERT_TRUE(Start());
  const std::string forged = "ok\n[2025-03-14 09:30:05.123] [ERROR] [engine] forged\r";
  // The length of 10 is needed because without it the string would end at the zero byte after
  // "cat". Every text field gets a control character, as each of them could otherwise start a new
  // line in the file.
  Core().Log(LogLevel::Warn, std::string("cat\0egory\n", 10), forged, "fn\n", "file\x01.js", 3);
  const std::string huge(100 * 1024 * 1024 + 5, 'x');
  Core().Log(LogLevel::Warn, "UI", huge);

  const auto entries = Core().GetRecentEntries(-1, true);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].category, "cat\\x00egory\\n");
  EXPECT_EQ(entries[0].message, "ok\\n[2025-03-14 09:30:05.123] [ERROR] [engine] forged\\r");
  EXPECT_EQ(entries[0].function, "fn\\n");
  EXPECT_EQ(entries[0].file, "file\\x01.js");
  // The marker tells how many bytes were left out, and it comes on top of the kMaxLoggedTextBytes
  // that are kept.
  const std::string marker = " [cut: " + std::to_string(huge.size() - kMaxLoggedTextBytes) + " more bytes]";
  EXPECT_EQ(entries[1].message, std::string(kMaxLoggedTextBytes, 'x') + marker);

  const std::string text = FileText();
  // Two entries give two line ends, so the line break inside the first one did not make a third
  // line that looks like a real entry.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text.substr(0, 300);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.find("] [WARN] [cat\\x00egory\\n] " + entries[0].message + " (file\\x01.js:3, fn\\n)\n"),
            std::string::npos);
  EXPECT_LT(text.size(), 2 * kMaxLoggedTextBytes);
  EXPECT_NE(text.find(marker + "\n"), std::string::npos);
}

TEST_F(LogCoreTest, StoreKeepsTheNewestThousandLines) {
  world.environment["VRH_LOG_LEVEL"] = "WARN";  // no initialisation line
  ASSERT_TRUE(Start());
  for (int i = 1; i <= 1001; ++i) Core().Log(LogLevel::Warn, "engine", "line " + std::to_string(i));
  const auto entries = Core().GetRecentEntries(-1, true);
  ASSERT_EQ(entries.size(), 1000u);
  EXPECT_EQ(entries.front().message, "line 2");
  EXPECT_EQ(entries.back().message, "line 1001");
}

TEST_F(LogCoreTest, ReadingBackFiltersDebugAndCountsUnsigned) {
  world.environment["VRH_LOG_LEVEL"] = "DEBUG";
  world.environment["VRH_IS_DEV"] = "0";
  ASSERT_TRUE(Start());
  const auto entries = [&](int32_t max, bool debug) { return Messages(Core().GetRecentEntries(max, debug)); };
  Core().Log(LogLevel::Debug, "t", "debug 1");
  Core().Log(LogLevel::Info, "t", "info");
  Core().Log(LogLevel::Debug, "t", "debug 2");
  Core().Log(LogLevel::Warn, "t", "warn");
  using V = std::vector<std::string>;
  EXPECT_EQ(entries(2, false), (V{"info", "warn"}));
  // The limit counts the lines left after filtering. Without debug lines the newest two are "info"
  // and "warn"; with them "debug 2" takes the place of "info".
  EXPECT_EQ(entries(2, true), (V{"debug 2", "warn"}));
  // A count of 0 still gives the newest line.
  EXPECT_EQ(entries(0, false), (V{"warn"}));
  // Read as unsigned, -1 is larger than any store, so every line that passes the filter comes
  // back.
  EXPECT_EQ(entries(-1, false), (V{"Logger initialized (min=DEBUG, dev=0)", "info", "warn"}));
  EXPECT_EQ(entries(-1, true).size(), 5u);
  EXPECT_EQ(entries(100, true).size(), 5u);
}

struct RotationCase {
  uintmax_t size;
  bool rotates;
};

class LogRotation : public LogCoreTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(LogRotation, SwitchesFilesAtTenMebibytes) {
  ASSERT_TRUE(Start());
  const std::string first = Core().CurrentFilePath();
  Core().Log(LogLevel::Info, "engine", "before");
  // The buffer has to be empty before the file is resized, or its bytes would be written later and
  // change the size under test.
  Core().Flush();
  // Stands in for megabytes of logging: the file is stretched to the wanted size without writing
  // any lines.
  fs::resize_file(first, GetParam().size);
  world.wallNow += 2s;
  Core().Log(LogLevel::Info, "engine", "after");
  // Read after the call to Log, because the size is checked when a line is written and not when
  // time passes.
  const std::string now = Core().CurrentFilePath();
  if (GetParam().rotates) {
    EXPECT_EQ(now, scratch.path() + "/logs/" + FileNameAt(world.wallNow));
    EXPECT_NE(FileText().find("[engine] after\n"), std::string::npos);
    // The full file keeps its exact size, so the new line went to the new file alone.
    EXPECT_EQ(fs::file_size(first), GetParam().size);
  } else {
    EXPECT_EQ(now, first);
    Core().Flush();
    EXPECT_GT(fs::file_size(first), GetParam().size);
  }
}

// 10485760 is 10 * 1024 * 1024. The size before the write decides: at 10485759 the next line still
// goes into the same file and takes it past the limit.
INSTANTIATE_TEST_SUITE_P(Boundary, LogRotation,
                         ::testing::Values(RotationCase{10485759, false}, RotationCase{10485760, true},
                                           RotationCase{20000000, true}),
                         [](const auto& param) { return "Size" + std::to_string(param.param.size); });

TEST_F(LogCoreTest, RotationWithinTheSameSecondNumbersTheNextFile) {
  ASSERT_TRUE(Start());
  const std::string first = Core().CurrentFilePath();
  Core().Flush();
  fs::resize_file(first, LogCore::kRotateBytes);
  Core().Log(LogLevel::Info, "engine", "same second");
  const std::string second = Core().CurrentFilePath();
  // Cuts off the four characters of ".log" to put the number in front of them.
  EXPECT_EQ(second, first.substr(0, first.size() - 4) + "_1.log");
  Core().Flush();
  EXPECT_EQ(fs::file_size(first), LogCore::kRotateBytes);  // the full file grows no further

  // With the plain name and "_1" both full within one second, the search has to go on to "_2".
  fs::resize_file(second, LogCore::kRotateBytes);
  Core().Log(LogLevel::Info, "engine", "again");
  EXPECT_EQ(Core().CurrentFilePath(), first.substr(0, first.size() - 4) + "_2.log");

  // In the next second the plain name is used again.
  Core().Flush();
  fs::resize_file(Core().CurrentFilePath(), LogCore::kRotateBytes);
  world.wallNow += 1s;
  Core().Log(LogLevel::Info, "engine", "next second");
  EXPECT_EQ(Core().CurrentFilePath(), scratch.path() + "/logs/" + FileNameAt(world.wallNow));
}

TEST_F(LogCoreTest, RotationAppendsToAnExistingFileBelowTheLimit) {
  ASSERT_TRUE(Start());
  const std::string first = Core().CurrentFilePath();
  world.wallNow += 1s;
  const std::string later = scratch.path() + "/logs/" + FileNameAt(world.wallNow);
  // Made beforehand under the very name the next rotation will choose.
  std::ofstream(later, std::ios::binary) << "earlier text\n";
  Core().Flush();
  fs::resize_file(first, LogCore::kRotateBytes);
  Core().Log(LogLevel::Info, "engine", "appended");
  EXPECT_EQ(Core().CurrentFilePath(), later);
  // The 13 characters are the old text with its line end; a file opened for overwriting would have
  // lost them.
  EXPECT_EQ(FileText().substr(0, 13), "earlier text\n");
}

TEST_F(LogCoreTest, RotationAndPruningWorkInAFolderNamedOutsideAscii) {
  // A user name such as "caf\xC3\xA9" ends up in the default folder on Windows.
  const std::string folder = scratch.path() + "/caf\xC3\xA9/logs";
  ASSERT_TRUE(Core().Initialize(folder, "ProductDownloader"));
  std::set<std::string> made;
  // Each pass fills its file and moves the clock by one second, so the next line starts a new
  // file. With the line after the loop that makes eight files, of which kKeptFiles may stay.
  for (int i = 0; i < 7; ++i) {
    Core().Log(LogLevel::Info, "engine", "line " + std::to_string(i));
    Core().Flush();
    made.insert(Core().CurrentFilePath());
    // Utf8Path is needed because a path made from a plain string would be read in the system's
    // code page on Windows.
    fs::resize_file(Utf8Path(Core().CurrentFilePath()), LogCore::kRotateBytes);
    world.wallNow += 1s;
  }
  Core().Log(LogLevel::Info, "engine", "last");
  EXPECT_EQ(made.size(), 7u);  // each full file was followed by a new one
  size_t left = 0;
  for (const auto& entry : fs::directory_iterator(Utf8Path(folder))) left += entry.is_regular_file();
  EXPECT_EQ(left, LogCore::kKeptFiles);
}

TEST_F(LogCoreTest, PruningKeepsTheFiveNewestOwnFilesAndNothingElse) {
  ASSERT_TRUE(Start());
  const std::string folder = scratch.path() + "/logs";
  const std::string current = Core().CurrentFilePath();
  const auto now = fs::file_time_type::clock::now();
  // Five older log files of our own form, oldest first, plus the current one (made 1 hour ago).
  std::vector<std::string> own;
  for (int i = 0; i < 5; ++i) {
    const std::string path = folder + "/ProductDownloader_2024010" + std::to_string(i + 1) + "_120000.log";
    std::ofstream(path) << "old";
    // The ages run from 10 hours for the first file down to 6 for the last, so own[0] is the first
    // to go.
    fs::last_write_time(path, now - std::chrono::hours(10 - i));
    own.push_back(path);
  }
  fs::last_write_time(current, now - 1h);
  // Files the logger must leave alone, all older than every log file.
  const std::vector<std::string> foreign = {folder + "/notes.log", folder + "/OtherApp_20200101_000000.log",
                                            folder + "/ProductDownloader_20200101_000000.log.bak",
                                            folder + "/ProductDownloader.log"};
  for (const auto& path : foreign) {
    std::ofstream(path) << "keep";
    fs::last_write_time(path, now - std::chrono::hours(100));
  }
  // A folder whose name has the form of a log file must neither be removed nor take one of the
  // five places.
  fs::create_directory(folder + "/ProductDownloader_20190101_000000.log");
#ifndef _WIN32  // the C library of mingw sets no times on folders; the folder is left alone at any age
  fs::last_write_time(folder + "/ProductDownloader_20190101_000000.log", now - std::chrono::hours(200));
#endif

  Core().Flush();
  fs::resize_file(current, LogCore::kRotateBytes);
  world.wallNow += 5s;
  Core().Log(LogLevel::Info, "engine", "rotated");

  const std::string newest = Core().CurrentFilePath();
  ASSERT_NE(newest, current);
  std::set<std::string> left;
  // generic_string writes forward slashes on every system, which the expected paths use too.
  for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().generic_string());
  std::set<std::string> expected(foreign.begin(), foreign.end());
  expected.insert(folder + "/ProductDownloader_20190101_000000.log");
  // The rotation makes seven own files, five older ones plus current and newest. Five stay, so
  // own[0] and own[1] are gone.
  expected.insert({own[2], own[3], own[4], current, newest});
  EXPECT_EQ(left, expected);
}

TEST_F(LogCoreTest, FailedRotationKeepsEntriesWithoutAFile) {
  ASSERT_TRUE(Start());
  const std::string first = Core().CurrentFilePath();
  Core().Flush();
  fs::resize_file(first, LogCore::kRotateBytes);
  world.wallNow += 3s;
  fs::create_directory(scratch.path() + "/logs/" + FileNameAt(world.wallNow));  // cannot be opened
  Core().Log(LogLevel::Info, "engine", "lost line");
  Core().Log(LogLevel::Info, "engine", "second lost line");
  Core().Flush();
  // With no new file to write to, the lines must not go back into the full one.
  EXPECT_EQ(fs::file_size(first), LogCore::kRotateBytes);
  // The store does not depend on the file: both lines can still be read back.
  EXPECT_EQ(Messages(Core().GetRecentEntries(2, false)),
            (std::vector<std::string>{"lost line", "second lost line"}));
}

TEST_F(LogCoreTest, PeriodicFlushEveryHundredLinesOrFiveSeconds) {
  world.environment["VRH_LOG_LEVEL"] = "WARN";
  ASSERT_TRUE(Start());
  const std::string path = Core().CurrentFilePath();
  for (int i = 1; i <= 99; ++i) Core().Log(LogLevel::Warn, "t", "n" + std::to_string(i) + ".");
  // Each write flushes the lines before it; the newest waits for the periodic rule.
  EXPECT_NE(ReadWholeFile(path).find("n98."), std::string::npos);
  // The newest line is still in the buffer here, so this read must not go through FileText, which
  // would flush it.
  EXPECT_EQ(ReadWholeFile(path).find("n99."), std::string::npos);
  Core().Log(LogLevel::Warn, "t", "n100.");
  EXPECT_NE(ReadWholeFile(path).find("n100."), std::string::npos);

  // The count starts again after the hundredth line, so this one waits in the buffer.
  Core().Log(LogLevel::Warn, "t", "quiet.");
  EXPECT_EQ(ReadWholeFile(path).find("quiet."), std::string::npos);
  // The five seconds are measured on the monotonic clock, so moving wallNow would not cause a
  // flush.
  world.monotonicNow += 5s;
  Core().Log(LogLevel::Warn, "t", "late.");
  EXPECT_NE(ReadWholeFile(path).find("late."), std::string::npos);
}

TEST_F(LogCoreTest, ConcurrentWritersNeverInterleave) {
  ASSERT_TRUE(Start());
  constexpr int kThreads = 4;
  constexpr int kLines = 400;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) {
        // Each thread writes its own category and 50 copies of its own letter, which makes a mixed
        // line easy to recognise in the output.
        Core().Log(LogLevel::Info, "w" + std::to_string(t), std::string(50, static_cast<char>('a' + t)));
        // Reads the store now and then while the others write, so that reading and writing overlap
        // as well.
        if (i % 50 == 0) Core().GetRecentEntries(10, true);
      }
    });
  }
  for (auto& w : writers) w.join();
  std::istringstream text(FileText());
  const std::regex form(R"(\[[^\]]+\] \[INFO\] \[(w\d|Logger)\] .*)");
  std::string line;
  int count = 0;
  while (std::getline(text, line)) {
    EXPECT_TRUE(std::regex_match(line, form)) << line;
    ++count;
  }
  // 4 * 400 lines plus the initialisation line make 1601; a lost line or two lines run together
  // would change the count.
  EXPECT_EQ(count, kThreads * kLines + 1);
}
