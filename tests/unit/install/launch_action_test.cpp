/*
 * Runs DoLaunchSetup on a fake window and a temporary folder, and checks the order of window calls
 * and the reply sent to the page. A well-formed request hides the window, tries the launcher and
 * answers with one script record that holds the callback id and a result; the window then returns
 * unless the run is unattended. A request with fields of the wrong type is dropped before either
 * happens.
 */
#include <gtest/gtest.h>

#include <vector>

#include "install/app_launcher.h"
#include "install/install_actions.h"
#include "shell/setup_web_view.h"
#include "tests/support/fake_host_window.h"
#include "tests/support/payload.h"
#include "tests/support/zip_fixture.h"

namespace {

class LaunchActionTest : public ::testing::Test {
 protected:
  LaunchActionTest() { host.hwnd = &window; }

  // Declared before host, which keeps a pointer to it, so it is destroyed after host.
  FakeHostWindow window;
  SetupWebView host;
  fixture::TempDir dir;
};

#ifndef _WIN32  // the installers here are #!/bin/sh scripts; tests/windows starts a real Windows program
TEST_F(LaunchActionTest, HidesTheWindowForTheRunAndTheReplyShowsIt) {
  fixture::WriteScript(dir, "Setup.exe", "printf '%s\\n' \"$@\" > args.txt\nexit 7\n");
  host.downloadConfig = std::make_unique<Json>(Json::parse(R"({"skuSettings":{"installerArgs":"/S --dir \"C:/a b\""}})"));
  // The request names no launcher, so Setup.exe is the one run from unzipdir.
  DoLaunchSetup(InstallHost(host), Json{{"action", "doLaunchSetup"}, {"callbackId", "L1"}, {"unzipdir", dir.path()}});
  EXPECT_EQ(window.visibilityCalls_, (std::vector<std::string>{"Hide", "Show"}));
  ASSERT_EQ(window.Scripts().size(), 1u);
  const Json record = DecodeScriptRecord(window.Scripts()[0]);
  EXPECT_EQ(record["cbid"], "L1");
  EXPECT_EQ(record["result"], 7);
  EXPECT_EQ(record["message"], "");
  EXPECT_EQ(record["jsp"], "");
  // The quotes group C:/a b into a single argument and are themselves removed, which gives three
  // lines.
  EXPECT_EQ(fixture::ReadFile(dir / "args.txt"), "/S\n--dir\nC:/a b\n");
  EXPECT_TRUE(host.appLauncher);
}

TEST_F(LaunchActionTest, ArgumentsOfTheWrongTypeAreIgnored) {
  fixture::WriteScript(dir, "bin/setup", "echo $# > count.txt\n");
  for (const char* config : {R"({"skuSettings":{"installerArgs":42}})", R"({"skuSettings":"x"})", R"([1,2])"}) {
    host.downloadConfig = std::make_unique<Json>(Json::parse(config));
    DoLaunchSetup(InstallHost(host),
                  Json{{"callbackId", "L2"}, {"unzipdir", dir.path()}, {"launcherName", "bin/setup"}});
    // A count of 0 shows that the launcher still ran, just without arguments.
    EXPECT_EQ(fixture::ReadFile(dir / "bin/count.txt"), "0\n") << config;
  }
  EXPECT_EQ(DecodeScriptRecord(window.Scripts().back())["result"], 0);
}

#endif

TEST_F(LaunchActionTest, MissingLauncherGives404AndTheWindowComesBack) {
  // The folder is empty, so nothing can start and 404 takes the place of an exit code.
  DoLaunchSetup(InstallHost(host), Json{{"callbackId", "L3"}, {"unzipdir", dir.path()}, {"launcherName", ""}});
  EXPECT_EQ(window.visibilityCalls_, (std::vector<std::string>{"Hide", "Show"}));
  ASSERT_EQ(window.Scripts().size(), 1u);
  EXPECT_EQ(DecodeScriptRecord(window.Scripts()[0])["result"], 404);
}

TEST_F(LaunchActionTest, AnUnattendedRunsWindowStaysHiddenAfterTheReply) {
  host.unattended = true;
  // No launcher exists here either: the reply still goes out, but no Show follows it.
  DoLaunchSetup(InstallHost(host), Json{{"callbackId", "L4"}, {"unzipdir", dir.path()}});
  EXPECT_EQ(window.visibilityCalls_, (std::vector<std::string>{"Hide"}));
  ASSERT_EQ(window.Scripts().size(), 1u);
}

TEST_F(LaunchActionTest, MalformedRequestsAreIgnoredWithoutHidingTheWindow) {
  // The last request has a usable unzipdir, so the wrong callbackId type alone is enough to reject
  // it.
  for (const Json& request : {Json{{"launcherName", 5}}, Json{{"unzipdir", Json::array()}},
                              Json{{"callbackId", true}, {"unzipdir", dir.path()}}}) {
    DoLaunchSetup(InstallHost(host), request);
  }
  EXPECT_TRUE(window.visibilityCalls_.empty());
  EXPECT_TRUE(window.Scripts().empty());
}

}  // namespace
