#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include "platform/process.h"
#include "platform/system.h"
#include "platform/windows/win_path.h"
#include "test_folder.h"

namespace {

std::string ProgramFolder() {
  const std::string program = platform::ForwardSlashes(platform::ProgramPath());
  return program.substr(0, program.rfind('/'));
}

std::string StubPath() { return ProgramFolder() + "/exit_stub.exe"; }

struct Launched {
  int startError = -1;
  bool waited = false;
  uint32_t exitCode = 0;
};

Launched Launch(const std::string& program, const std::string& arguments, const std::string& folder) {
  std::vector<std::string> words;
  EXPECT_TRUE(platform::SplitArgumentWords(arguments, words));
  platform::ChildProcess child;
  Launched run;
  run.startError = child.Start(program, words, folder);
  if (run.startError == 0) run.waited = child.Wait(run.exitCode);
  return run;
}

TEST(ProcessWin32, ExitCodesSurviveInAllTheirBits) {
  TestFolder folder;
  for (const uint32_t code : {0u, 1u, 1641u, 3010u, 0xC0000005u, 0xFFFFFFFEu}) {
    const Launched run = Launch(StubPath(), "\"" + folder / "record.txt" + "\" " + std::to_string(code), "");
    ASSERT_EQ(run.startError, 0);
    EXPECT_TRUE(run.waited);
    EXPECT_EQ(run.exitCode, code);
  }
}

TEST(ProcessWin32, CommandLineIsTheQuotedPathAndTheArgumentsAsGiven) {
  TestFolder folder;
  // A folder name outside ASCII: the path must reach the system as UTF-16.
  const std::string setupFolder = folder / "caf\xC3\xA9 setup";
  ASSERT_TRUE(platform::MakePrivateFolder(setupFolder));
  const std::string program = setupFolder + "/Setup.exe";
  ASSERT_TRUE(CopyFileW(platform::WidePath(StubPath()).c_str(), platform::WidePath(program).c_str(), FALSE));
  const std::string record = folder / "record.txt";
  const std::string arguments = "\"" + record + "\" 3010  /quiet   \"a b\"";

  const Launched run = Launch(program, arguments, setupFolder);
  ASSERT_EQ(run.startError, 0);
  EXPECT_EQ(run.exitCode, 3010u);
  std::string windowsProgram = program;
  std::replace(windowsProgram.begin(), windowsProgram.end(), '/', '\\');
  const std::string windowsFolder = windowsProgram.substr(0, windowsProgram.rfind('\\'));
  EXPECT_EQ(ReadText(record), "\"" + windowsProgram + "\" " + arguments + "\n" + windowsFolder + "\n");
}

TEST(ProcessWin32, StartFailuresAreTheSystemsErrorCodes) {
  TestFolder folder;
  struct Case {
    const char* what;
    std::string program;
    std::string workingFolder;
    int error;
  };
  const Case cases[] = {
      {"missing program", folder / "missing.exe", "", ERROR_FILE_NOT_FOUND},
      {"missing working folder", StubPath(), folder / "no-such-folder", ERROR_DIRECTORY},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Launch(c.program, "x 0", c.workingFolder).startError, c.error) << c.what;
  }
  // A folder exists (no 404 for the launcher) but cannot be started.
  EXPECT_NE(Launch(folder.path(), "", "").startError, 0);
}

TEST(ProcessWin32, ArgumentTextStaysOneWordUnlessEmpty) {
  std::vector<std::string> words;
  ASSERT_TRUE(platform::SplitArgumentWords("", words));
  EXPECT_TRUE(words.empty());
  ASSERT_TRUE(platform::SplitArgumentWords(" \"unbalanced /q ", words));
  EXPECT_EQ(words, std::vector<std::string>{" \"unbalanced /q "});
}

TEST(ProcessWin32, PathQueryTellsMissingFromPresent) {
  TestFolder folder;
  EXPECT_EQ(platform::QueryPathExists(StubPath()), 0);
  EXPECT_EQ(platform::QueryPathExists(folder.path()), 0);
  EXPECT_EQ(platform::QueryPathExists(folder / "missing.exe"), ENOENT);
  EXPECT_EQ(platform::QueryPathExists(folder / "missing/deeper.exe"), ENOENT);
}

}  // namespace
