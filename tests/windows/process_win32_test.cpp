/*
 * Checks how child processes are started and waited for, mostly by running a small stub program
 * that must lie beside the test program. Launch starts the stub with a record file's path and the
 * exit code it is to return; the stub writes what it received into that file, and RecordLines
 * splits it so that the tests can compare lines by position. Some tests also change state of the
 * whole test process, its environment variables and its console, which a child inherits, so they
 * set it before the launch and undo it afterwards. The last test asks only whether paths exist.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "base/command_line_words.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/windows/win_path.h"
#include "test_folder.h"

namespace {

// Backslashes are turned into forward slashes first, so that the search for the last "/" finds the
// folder's end: "C:/t/a.exe" gives "C:/t", without a slash at the end.
std::string ProgramFolder() {
  const std::string program = platform::ForwardSlashes(platform::ProgramPath());
  return program.substr(0, program.rfind('/'));
}

std::string StubPath() { return ProgramFolder() + "/exit_stub.exe"; }

// The defaults describe a run that never started: startError is non-zero until Start reports
// otherwise. exitCode means something only when waited is true.
struct Launched {
  uint32_t startError = 1;
  bool waited = false;
  uint32_t exitCode = 0;
};

// Runs the program to its end. withheld names environment variables that the child must not get.
// After a failed start there is nothing to wait for, so waited stays false.
Launched Launch(const std::string& program, const std::string& argumentText, const std::string& folder,
                const std::vector<std::string>& withheld = {}) {
  platform::ChildProcess child;
  Launched run;
  run.startError = child.Start(program, argumentText, folder, withheld).code;
  if (run.startError == 0) run.waited = child.Wait(run.exitCode);
  return run;
}

TEST(ProcessWin32, ExitCodesSurviveInAllTheirBits) {
  TestFolder folder;
  // The last two codes have their top bit set and would turn negative in a signed int, so they
  // show that the full 32 bits come through.
  for (const uint32_t code : {0u, 1u, 1641u, 3010u, 0xC0000005u, 0xFFFFFFFEu}) {
    // The / binds tighter than the +, so folder and file name are joined first and the quotes then
    // go around the whole path. The stub's first word is the record file, the second its exit
    // code.
    const Launched run = Launch(StubPath(), "\"" + folder / "record.txt" + "\" " + std::to_string(code), "");
    ASSERT_EQ(run.startError, 0u);
    EXPECT_TRUE(run.waited);
    EXPECT_EQ(run.exitCode, code);
  }
}

// The lines the stub wrote: command line, folder, probe value, console window, then each word.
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

// Installers parse their own raw command line: the product's text follows the quoted path as
// written (quotes inside a word, doubled spaces), and CommandLineToArgvW reads from it the
// words the Linux side splits it into.
TEST(ProcessWin32, TheArgumentTextFollowsTheQuotedPathAsWritten) {
  TestFolder folder;
  // A folder name outside ASCII: the path must reach the system as UTF-16.
  const std::string setupFolder = folder / "caf\xC3\xA9 setup";
  ASSERT_TRUE(platform::MakePrivateFolder(setupFolder).ok());
  const std::string program = setupFolder + "/Setup.exe";
  // A copy of the stub plays the installer. The space in its folder's name means that the path
  // works only if Start quotes it.
  ASSERT_TRUE(CopyFileW(platform::WidePath(StubPath()).c_str(), platform::WidePath(program).c_str(), FALSE));
  const std::string record = folder / "record.txt";
  std::string windowsProgram = program;
  // The tests use forward slashes, but the child is expected to see its own path and folder with
  // backslashes.
  std::replace(windowsProgram.begin(), windowsProgram.end(), '/', '\\');
  const char* const productArguments[] = {
      "INSTALLDIR=\"C:\\Program Files\\App\" /qn",
      "/s /v\"/qn  REBOOT=ReallySuppress\"",
      "/quiet  \"\"  tab\there \"say \\\"hi\\\"\" \"C:\\Program Files\\\\\" trailing\\",
      "\\\" back\\slash \" caf\xC3\xA9",
  };
  for (const char* arguments : productArguments) {
    SCOPED_TRACE(arguments);
    const std::string text = "\"" + record + "\" 3010 " + arguments;
    const Launched run = Launch(program, text, setupFolder);
    ASSERT_EQ(run.startError, 0u);
    EXPECT_EQ(run.exitCode, 3010u);
    const std::vector<std::string> lines = RecordLines(ReadText(record));
    const std::vector<std::string> words = SplitCommandLineWords(text);
    // The split covers the whole text, record path and exit code included. The first case gives
    // four words, the path, 3010, the INSTALLDIR word and /qn, so eight lines. The size is
    // asserted first because the lines are then read by index.
    ASSERT_EQ(lines.size(), 4 + words.size());
    // Compared as raw text: a doubled space or a quote changed on the way would show here even if
    // the words still came out the same.
    EXPECT_EQ(lines[0], "\"" + windowsProgram + "\" " + text);
    EXPECT_EQ(lines[1], windowsProgram.substr(0, windowsProgram.rfind('\\')));
    // The stub puts each word in brackets, so an empty argument shows as "[]" and spaces at a
    // word's edge can be seen.
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(lines[4 + i], "[" + words[i] + "]") << i;
  }
}

// A console installer shares our console, so its prompts are not hidden while we wait: what it
// writes there shows in our screen buffer.
TEST(ProcessWin32, AConsoleChildSharesOurConsole) {
  FreeConsole();  // whatever console we were given, one of our own that we can read back
  // A process can have only one console, so this works only after the old one is let go. The
  // result is kept so that only a console made here is freed at the end.
  const bool madeConsole = AllocConsole();
  // CONOUT$ opens the console's active screen buffer even when the test's standard output goes to
  // a file or a pipe.
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  TestFolder folder;
  ASSERT_TRUE(SetEnvironmentVariableW(L"VRH_STUB_CONSOLE_TEXT", L"installer prompt 42"));
  const Launched run = Launch(StubPath(), "\"" + folder / "record.txt" + "\" 0", "");
  // A null value removes the variable, so that stubs started by later tests do not inherit it.
  SetEnvironmentVariableW(L"VRH_STUB_CONSOLE_TEXT", nullptr);
  ASSERT_EQ(run.startError, 0u);
  const std::vector<std::string> lines = RecordLines(ReadText(folder / "record.txt"));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], "installer prompt 42");

  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  // Room for each cell from the top down to the cursor's row. Rows count from 0, hence the + 1: 80
  // columns with the cursor in row 2 make 240 cells.
  std::wstring shown(static_cast<size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1), L' ');
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()), {0, 0}, &read));
  CloseHandle(screen);
  if (madeConsole) FreeConsole();
  EXPECT_NE(shown.find(L"installer prompt 42"), std::wstring::npos) << "the child wrote into a console of its own";
}

TEST(ProcessWin32, WithheldVariablesDoNotReachTheChild) {
  TestFolder folder;
  const std::string record = folder / "record.txt";
  ASSERT_TRUE(SetEnvironmentVariableW(L"VRH_STUB_PROBE", L"inherited"));
  // The first round withholds an unrelated name and shows that the variable does reach the child
  // otherwise; without it, the "-" of the second round would prove little.
  for (const bool withhold : {false, true}) {
    SCOPED_TRACE(withhold);
    // Names compare without letter case, as Windows compares them.
    const std::vector<std::string> withheld = withhold ? std::vector<std::string>{"vrh_stub_probe"}
                                                       : std::vector<std::string>{"VRH_SOMETHING_ELSE"};
    ASSERT_EQ(Launch(StubPath(), "\"" + record + "\" 0", "", withheld).startError, 0u);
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
    // The arguments play no part here, as neither program gets to run.
    EXPECT_EQ(Launch(c.program, "x 0", c.workingFolder).startError, c.error) << c.what;
  }
  // A folder exists (no 404 for the launcher) but cannot be started.
  EXPECT_NE(Launch(folder.path(), "", "").startError, 0u);
}

TEST(ProcessWin32, PathQueryTellsMissingFromPresent) {
  TestFolder folder;
  // Starts out as an error, so that ok() below shows that QueryPath clears it on success.
  ErrorValue error{1, 1, ErrorKind::kSystem};
  EXPECT_EQ(platform::QueryPath(StubPath(), error), platform::PathState::kPresent);
  EXPECT_TRUE(error.ok());
  EXPECT_EQ(platform::QueryPath(folder.path(), error), platform::PathState::kPresent);
  EXPECT_EQ(platform::QueryPath(folder / "missing.exe", error), platform::PathState::kMissing);
  // Windows has one error code for a missing file and another for a missing folder on the way to
  // it; both must count as missing.
  EXPECT_EQ(platform::QueryPath(folder / "missing/deeper.exe", error), platform::PathState::kMissing);
}

}  // namespace
