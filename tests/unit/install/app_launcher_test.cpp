/*
 * Starts small shell scripts as installers through LaunchAndWait and checks what the child saw and
 * what code came back. A script writes what it sees to files beside itself, named after "$0", and
 * the test reads them once the call has returned, which relies on the launcher waiting for the
 * child's end. Settings of the test process that a test changes, such as variables, folder and
 * signal handling, are put back before the checks. The last test works on path text alone and runs
 * on Windows too.
 */
#include "install/app_launcher.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <filesystem>

#include "tests/support/zip_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

using fixture::WriteScript;

#ifndef _WIN32  // the installers here are #!/bin/sh scripts; tests/windows starts a real Windows program
TEST(AppLauncher, ReturnsTheInstallersExitCode) {
  fixture::TempDir dir;
  for (const uint32_t code : {0u, 7u, 255u}) {  // 255: the largest exit status Linux gives
    const std::string script = WriteScript(dir, "exit" + std::to_string(code), "exit " + std::to_string(code) + "\n");
    EXPECT_EQ(AppLauncher().LaunchAndWait(script, ""), code);
  }
}

TEST(AppLauncher, ArgumentsArriveWordByWordWithoutAShell) {
  fixture::TempDir dir;
  // printf puts one argument on a line, so the file shows where the launcher split the words.
  const std::string script = WriteScript(dir, "sub/setup.sh", "pwd > \"$0.cwd\"\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
  // Double quotes hold words together and \" is a plain quote; single quotes, $, backquotes,
  // semicolons and the backslashes of the Windows path mean nothing special. A shell would have
  // run the touch command and split at the semicolon.
  const std::string arguments =
      "--quiet \"two words\" \"$(touch pwned)\" ';' x;y $HOME `id` /D=C:\\Temp\\App --tag #1 \"q\\\"uote\"";
  ASSERT_EQ(AppLauncher().LaunchAndWait(script, arguments), 0u);
  EXPECT_EQ(fixture::ReadFile(script + ".args"),
            "--quiet\ntwo words\n$(touch pwned)\n';'\nx;y\n$HOME\n`id`\n/D=C:\\Temp\\App\n--tag\n#1\nq\"uote\n");
  // canonical resolves links in the temporary path, to match the folder the child reports.
  EXPECT_EQ(fixture::ReadFile(script + ".cwd"), fs::canonical(dir / "sub").string() + "\n");
  EXPECT_FALSE(fs::exists(dir / "sub/pwned"));
  // Looked for in the child's folder and in our own, as either could be where a shell ran the
  // command.
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(AppLauncher, TheWebhookSettingsStayOutOfTheInstallersEnvironment) {
  fixture::TempDir dir;
  const std::string script = WriteScript(dir, "setup.sh", "env > \"$0.env\"\n");
  SetTestEnv("VRH_TEAMS_WEBHOOK_URL", "https://hooks.example.invalid/SECRET");
  SetTestEnv("VRH_TEAMS_WEBHOOK_FILE", "/run/secret-file");
  // Begins with the name of a withheld variable, so it shows that whole names are compared and not
  // prefixes.
  SetTestEnv("VRH_TEAMS_WEBHOOK_URL_NOT", "kept");
  const uint32_t result = AppLauncher().LaunchAndWait(script, "");
  // Unset before the ASSERT, which leaves the test at once on failure and would pass the variables
  // on to later tests.
  UnsetTestEnv("VRH_TEAMS_WEBHOOK_URL");
  UnsetTestEnv("VRH_TEAMS_WEBHOOK_FILE");
  UnsetTestEnv("VRH_TEAMS_WEBHOOK_URL_NOT");
  ASSERT_EQ(result, 0u);
  const std::string environment = fixture::ReadFile(script + ".env");
  EXPECT_EQ(environment.find("SECRET"), std::string::npos);
  EXPECT_EQ(environment.find("secret-file"), std::string::npos);
  EXPECT_NE(environment.find("VRH_TEAMS_WEBHOOK_URL_NOT=kept\n"), std::string::npos);
  EXPECT_NE(environment.find("PATH="), std::string::npos);
}

TEST(AppLauncher, ARelativePathIsTheProgramBelowOurFolderThoughTheChildStartsInItsOwn) {
  fixture::TempDir dir;
  const std::string script = WriteScript(dir, "sub/setup.sh", "pwd > \"$0.cwd\"\n");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // The child starts in "sub", where "sub/setup.sh" would no longer lead to the script, so the
  // path has to be made absolute against our folder first.
  const uint32_t result = AppLauncher().LaunchAndWait("sub/setup.sh", "");
  fs::current_path(before);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(fixture::ReadFile(script + ".cwd"), fs::canonical(dir / "sub").string() + "\n");
}

TEST(AppLauncher, AnIgnoredChildSignalInheritedFromOurParentDoesNotHideTheExitCode) {
  // With SIGCHLD ignored the system reaps children itself and their status is lost.
  fixture::TempDir dir;
  const std::string script = WriteScript(dir, "exit7", "exit 7\n");
  // An ignored signal stays ignored across exec, so a parent can hand this state down; the test
  // sets it up in its own process.
  struct sigaction before {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &before);
  const uint32_t result = AppLauncher().LaunchAndWait(script, "");
  sigaction(SIGCHLD, &before, nullptr);
  EXPECT_EQ(result, 7u);
}

TEST(AppLauncher, StartFailures) {
  fixture::TempDir dir;
  fs::create_directory(dir / "folder");
  WriteScript(dir, "ok.sh", "exit 0\n");
  // Written as a plain file without the right to execute, unlike the scripts from WriteScript.
  fixture::WriteFile(dir / "noexec", "#!/bin/sh\n");
  struct Case {
    const char* label;
    std::string path;
    std::string arguments;
    uint32_t result;
  };
  // What does not exist gives 404, and what exists but cannot be run gives 5. Odd arguments are no
  // reason to refuse the start.
  const Case cases[] = {
      {"missing", dir / "missing.sh", "", 404u},
      {"missing folder", dir / "nowhere/setup.sh", "", 404u},
      {"empty path", "", "", 404u},
      {"a folder", dir / "folder", "", 5u},           // access denied
      {"not executable", dir / "noexec", "", 5u},     // access denied
      {"an open quote runs to the end", dir / "ok.sh", "\"open", 0u},
      {"blank arguments", dir / "ok.sh", "   ", 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppLauncher().LaunchAndWait(c.path, c.arguments), c.result) << c.label;
  }
}

#endif

// Backslashes become slashes, and a launcher with a root or drive of its own replaces the folder.
// An empty folder adds no slash, which would otherwise turn "Setup.exe" into a path from the root.
TEST(AppLauncher, ExecutablePathJoinsTheLauncherBelowTheFolder) {
  EXPECT_EQ(ExecutablePathOf("/tmp/{X}", "Setup.exe"), "/tmp/{X}/Setup.exe");
  EXPECT_EQ(ExecutablePathOf("/tmp/{X}/", "bin/setup"), "/tmp/{X}/bin/setup");
  EXPECT_EQ(ExecutablePathOf("/tmp/{X}", "bin\\setup"), "/tmp/{X}/bin/setup");
  EXPECT_EQ(ExecutablePathOf("/tmp/{X}", "/opt/setup"), "/opt/setup");
  EXPECT_EQ(ExecutablePathOf("", "Setup.exe"), "Setup.exe");
  EXPECT_EQ(ExecutablePathOf("C:/Users/x/Temp/{X}", "Setup.exe"), "C:/Users/x/Temp/{X}/Setup.exe");
  EXPECT_EQ(ExecutablePathOf("C:/Users/x/Temp/{X}", "D:\\tools\\setup.exe"), "D:/tools/setup.exe");
}

}  // namespace
