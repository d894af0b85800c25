/*
 * Starts a stub program through platform::ChildProcess and checks that exit codes, arguments,
 * working folder and environment pass between parent and child unchanged. Launch starts the child
 * and waits for its end, so a record file can be read as soon as it returns. The stub takes the
 * record's path as its first word and its exit code as the second. RecordLines splits that record
 * for comparison. Failed starts and path queries are checked for their system codes and states.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include "platform/process.h"
#include "platform/system.h"
#include "platform/windows/win_path.h"
#include "test_folder.h"

namespace {

std::string ProgramFolder() {
  // Slashes are unified first so that the last "/" is sure to be the last separator:
  // "C:\build\t.exe" gives "C:/build".
  const std::string program = platform::ForwardSlashes(platform::ProgramPath());
  return program.substr(0, program.rfind('/'));
}

std::string StubPath() { return ProgramFolder() + "/exit_stub.exe"; }

struct Launched {
  uint32_t startError = 1;
  bool waited = false;
  uint32_t exitCode = 0;
};

Launched Launch(const std::string& program, const std::vector<std::string>& words, const std::string& folder,
                const std::vector<std::string>& withheld = {}) {
  platform::ChildProcess child;
  Launched run;
  run.startError = child.Start(program, words, folder, withheld);
  // A child that never started is not waited for; waited stays false and exitCode stays 0, so
  // startError has to be looked at first.
  if (run.startError == 0) run.waited = child.Wait(run.exitCode);
  return run;
}

TEST(ProcessWin32, ExitCodesSurviveInAllTheirBits) {
  TestFolder folder;
  // The last two values need all 32 bits, and 3010 cut to one byte would come back as 194.
  for (const uint32_t code : {0u, 1u, 1641u, 3010u, 0xC0000005u, 0xFFFFFFFEu}) {
    const Launched run = Launch(StubPath(), {folder / "record.txt", std::to_string(code)}, "");
    ASSERT_EQ(run.startError, 0u);
    EXPECT_TRUE(run.waited);
    EXPECT_EQ(run.exitCode, code);
  }
}

// The lines the stub wrote after its command line and folder: the probe value, then each word.
std::vector<std::string> RecordLines(const std::string& record) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < record.size()) {
    const size_t end = record.find('\n', start);
    lines.push_back(record.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(ProcessWin32, EveryArgumentComesBackAsTheSameWord) {
  TestFolder folder;
  // A folder name outside ASCII: the path must reach the system as UTF-16.
  const std::string setupFolder = folder / "caf\xC3\xA9 setup";
  ASSERT_TRUE(platform::MakePrivateFolder(setupFolder));
  const std::string program = setupFolder + "/Setup.exe";
  ASSERT_TRUE(CopyFileW(platform::WidePath(StubPath()).c_str(), platform::WidePath(program).c_str(), FALSE));
  const std::string record = folder / "record.txt";
  const std::vector<std::string> arguments = {
      "/quiet", "", "a b", "tab\there", "say \"hi\"", "C:\\Program Files\\", "trailing\\",
      "\\\"", "back\\slash", "\"", "caf\xC3\xA9",
  };
  std::vector<std::string> words = {record, "3010"};
  words.insert(words.end(), arguments.begin(), arguments.end());

  const Launched run = Launch(program, words, setupFolder);
  ASSERT_EQ(run.startError, 0u);
  EXPECT_EQ(run.exitCode, 3010u);
  const std::vector<std::string> lines = RecordLines(ReadText(record));
  // Command line, folder and probe value come first, then each word, the stub's own two included:
  // 3 + 13 = 16 lines.
  ASSERT_EQ(lines.size(), 3 + words.size());
  std::string windowsProgram = program;
  std::replace(windowsProgram.begin(), windowsProgram.end(), '/', '\\');
  // rfind with position 0 tests for a prefix: the program must stand first, in quotes and with
  // backslashes, though it was passed with forward slashes.
  EXPECT_EQ(lines[0].rfind("\"" + windowsProgram + "\" ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], windowsProgram.substr(0, windowsProgram.rfind('\\')));
  // The brackets make an empty word visible, as "[]".
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(lines[3 + i], "[" + words[i] + "]") << i;
}

TEST(ProcessWin32, WithheldVariablesDoNotReachTheChild) {
  TestFolder folder;
  const std::string record = folder / "record.txt";
  ASSERT_TRUE(SetEnvironmentVariableW(L"VRH_STUB_PROBE", L"inherited"));
  // The first round shows that the variable does reach a child by default, so the "-" of the
  // second is the work of the withheld list.
  for (const bool withhold : {false, true}) {
    SCOPED_TRACE(withhold);
    // Names compare without letter case, as Windows compares them.
    const std::vector<std::string> withheld = withhold ? std::vector<std::string>{"vrh_stub_probe"}
                                                       : std::vector<std::string>{"VRH_SOMETHING_ELSE"};
    ASSERT_EQ(Launch(StubPath(), {record, "0"}, "", withheld).startError, 0u);
    const std::vector<std::string> lines = RecordLines(ReadText(record));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], withhold ? "-" : "inherited");
  }
  SetEnvironmentVariableW(L"VRH_STUB_PROBE", nullptr);
}

TEST(ProcessWin32, StartFailuresAreTheSystemsErrorCodes) {
  TestFolder folder;
  struct Case {
    const char* what;
    std::string program;
    std::string workingFolder;
    uint32_t error;
  };
  const Case cases[] = {
      {"missing program", folder / "missing.exe", "", ERROR_FILE_NOT_FOUND},
      {"missing working folder", StubPath(), folder / "no-such-folder", ERROR_DIRECTORY},
  };
  for (const Case& c : cases) {
    // The words do not matter here, as no child gets to run.
    EXPECT_EQ(Launch(c.program, {"x", "0"}, c.workingFolder).startError, c.error) << c.what;
  }
  // A folder exists (no 404 for the launcher) but cannot be started.
  EXPECT_NE(Launch(folder.path(), {}, "").startError, 0u);
}

TEST(ProcessWin32, PathQueryTellsMissingFromPresent) {
  TestFolder folder;
  // Starts as non-zero so that the check for 0 proves the query sets it.
  uint32_t error = 1;
  EXPECT_EQ(platform::QueryPath(StubPath(), error), platform::PathState::kPresent);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(platform::QueryPath(folder.path(), error), platform::PathState::kPresent);
  EXPECT_EQ(platform::QueryPath(folder / "missing.exe", error), platform::PathState::kMissing);
  // Here the parent folder is missing too, which Windows reports with a different code than a
  // missing file; both must count as missing.
  EXPECT_EQ(platform::QueryPath(folder / "missing/deeper.exe", error), platform::PathState::kMissing);
}

}  // namespace
