#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "bridge/actions.h"
#include "bridge/app_handles.h"
#include "bridge/setup_web_view.h"
#include "install/app_launcher.h"
#include "platform/host_window.h"
#include "zip_fixture.h"

namespace {

// Records what the launch does to the window; the completion script is decoded.
class FakeWindow final : public platform::HostWindow {
 public:
  void SetProcedure(Procedure) override {}
  bool Post(unsigned message, std::unique_ptr<std::string> script) override {
    if (message == platform::kMsgExecuteScript && script) scripts.push_back(*script);
    return true;
  }
  bool PostDelayed(unsigned, int) override { return true; }
  bool IsVisible() const override { return visible; }
  void Show() override {
    visible = true;
    calls.push_back("Show");
  }
  void Hide() override {
    visible = false;
    calls.push_back("Hide");
  }
  void Minimize() override {}
  platform::Rect ClientRect() const override { return {}; }
  void Destroy() override {}
  void Quit(int) override {}
  int RunLoop() override { return 0; }

  bool visible = true;
  std::vector<std::string> calls;
  std::vector<std::string> scripts;
};

std::string DecodeBase64(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t value = kAlphabet.find(c);
    if (value == std::string::npos) break;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return bytes;
}

Json CompletionRecord(const std::string& script) {
  const size_t open = script.find("('");
  const size_t close = script.rfind("')");
  return Json::parse(DecodeBase64(script.substr(open + 2, close - open - 2)));
}

class LaunchActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHandles_ = g_appHandles;
    handles_.mainWindow = &window;
    g_appHandles = &handles_;
  }
  void TearDown() override { g_appHandles = savedHandles_; }

  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    fixture::WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }

  FakeWindow window;
  SetupWebView host{&window};
  fixture::TempDir dir;

 private:
  AppHandles handles_;
  AppHandles* savedHandles_ = nullptr;
};

TEST_F(LaunchActionTest, HidesTheWindowForTheRunAndTheReplyShowsIt) {
  Script("Setup.exe", "printf '%s\\n' \"$@\" > args.txt\nexit 7\n");
  host.downloadConfig = std::make_unique<Json>(Json::parse(R"({"skuSettings":{"installerArgs":"/S --dir \"C:/a b\""}})"));
  DoLaunchSetup(host, Json{{"action", "doLaunchSetup"}, {"callbackId", "L1"}, {"unzipdir", dir.path()}});
  EXPECT_EQ(window.calls, (std::vector<std::string>{"Hide", "Show"}));
  ASSERT_EQ(window.scripts.size(), 1u);
  const Json record = CompletionRecord(window.scripts[0]);
  EXPECT_EQ(record["cbid"], "L1");
  EXPECT_EQ(record["result"], 7);
  EXPECT_EQ(record["message"], "");
  EXPECT_EQ(record["jsp"], "");
  EXPECT_EQ(fixture::ReadFile(dir / "args.txt"), "/S\n--dir\nC:/a b\n");
  EXPECT_TRUE(host.appLauncher);
}

TEST_F(LaunchActionTest, ArgumentsOfTheWrongTypeAreIgnored) {
  Script("bin/setup", "echo $# > count.txt\n");
  for (const char* config : {R"({"skuSettings":{"installerArgs":42}})", R"({"skuSettings":"x"})", R"([1,2])"}) {
    host.downloadConfig = std::make_unique<Json>(Json::parse(config));
    DoLaunchSetup(host, Json{{"callbackId", "L2"}, {"unzipdir", dir.path()}, {"launcherName", "bin/setup"}});
    EXPECT_EQ(fixture::ReadFile(dir / "bin/count.txt"), "0\n") << config;
  }
  EXPECT_EQ(CompletionRecord(window.scripts.back())["result"], 0);
}

TEST_F(LaunchActionTest, MissingLauncherGives404AndTheWindowComesBack) {
  DoLaunchSetup(host, Json{{"callbackId", "L3"}, {"unzipdir", dir.path()}, {"launcherName", ""}});
  EXPECT_EQ(window.calls, (std::vector<std::string>{"Hide", "Show"}));
  ASSERT_EQ(window.scripts.size(), 1u);
  EXPECT_EQ(CompletionRecord(window.scripts[0])["result"], 404);
}

TEST_F(LaunchActionTest, MalformedRequestsAreIgnoredWithoutHidingTheWindow) {
  for (const Json& request : {Json{{"launcherName", 5}}, Json{{"unzipdir", Json::array()}},
                              Json{{"callbackId", true}, {"unzipdir", dir.path()}}}) {
    DoLaunchSetup(host, request);
  }
  EXPECT_TRUE(window.calls.empty());
  EXPECT_TRUE(window.scripts.empty());
}

}  // namespace
