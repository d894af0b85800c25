// The installer launch on Windows with a real program: the product's argument text reaches the
// installer as written, CommandLineToArgvW reads from it the words the Linux side splits it
// into, and its whole exit code comes back.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/command_line_words.h"
#include "install/app_launcher.h"
#include "platform/system.h"
#include "platform/windows/win_path.h"
#include "test_folder.h"

namespace {

std::string StubPath() {
  const std::string program = platform::ForwardSlashes(platform::ProgramPath());
  return program.substr(0, program.rfind('/')) + "/exit_stub.exe";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(AppLauncherWin32, TheInstallerSeesTheWordsOfItsArgumentTextAndItsExitCodeComesBack) {
  TestFolder folder;
  ASSERT_TRUE(platform::MakePrivateFolder(folder / "setup").ok());
  ASSERT_TRUE(CopyFileW(platform::WidePath(StubPath()).c_str(), platform::WidePath(folder / "setup/Setup.exe").c_str(),
                        FALSE));
  const std::string record = folder / "record.txt";
  // The stub takes the record file and its exit code first; the product's own words follow.
  const char* const productArguments[] = {
      "/S --dir \"C:\\Program Files\\App\\\\\" /D=C:\\Temp\\App",
      "\"say \\\"hi\\\"\" \"\" tab\there \"open quote runs on",
      "caf\xC3\xA9 \"a b\"\"c\"",
      "INSTALLDIR=\"C:\\Program Files\\App\"  /v\"/qn ALLUSERS=1\"",
  };
  for (const char* arguments : productArguments) {
    SCOPED_TRACE(arguments);
    const std::string text = "\"" + record + "\" 3010 " + arguments;
    const std::string program = ExecutablePathOf(folder / "setup", "Setup.exe");
    ASSERT_EQ(AppLauncher().LaunchAndWait(program, text), 3010u);

    const std::vector<std::string> lines = Lines(ReadText(record));
    const std::vector<std::string> words = SplitCommandLineWords(text);
    ASSERT_EQ(lines.size(), 4 + words.size());
    // The text follows the quoted path as written.
    EXPECT_EQ(lines[0].substr(lines[0].size() - text.size()), text);
    // Started in its own folder.
    std::string folderText = folder / "setup";
    for (char& c : folderText) c = c == '/' ? '\\' : c;
    EXPECT_EQ(lines[1], folderText);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(lines[4 + i], "[" + words[i] + "]") << i;
  }
}

}  // namespace
