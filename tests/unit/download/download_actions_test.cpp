// doDataExchange, doDownload's request handling and doCleanUp, against a fake window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "download/clean_up.h"
#include "download/download_actions.h"
#include "download/download_engine.h"
#include "shell/setup_web_view.h"
#include "tests/support/fake_host_window.h"
#include "tests/support/payload.h"
#include "tests/support/wait_for_workers.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

class DownloadActionsTest : public ::testing::Test {
 protected:
  DownloadActionsTest() { host.hwnd = &window; }

  FakeHostWindow window;
  SetupWebView host;
  fs::path temp;
  std::string previousTemp;

  void SetUp() override {
    host.webView = std::make_unique<FakeWebView>();
    temp = fs::path(::testing::TempDir()) / ("vrh-actions-" + std::to_string(::getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp);
    if (const char* old = std::getenv(kTempFolderVariable)) previousTemp = old;
    SetTestEnv(kTempFolderVariable, temp.string());
  }
  void TearDown() override {
    WaitForWorkers(host.workers);
    if (previousTemp.empty()) {
      UnsetTestEnv(kTempFolderVariable);
    } else {
      SetTestEnv(kTempFolderVariable, previousTemp);
    }
    fs::remove_all(temp);
  }

  // The records of every completion posted so far.
  std::vector<Json> Completions() {
    std::vector<Json> records;
    for (const auto& posted : window.TakePosted()) {
      if (posted.script.starts_with("window.onActionComplete")) records.push_back(DecodeScriptRecord(posted.script));
    }
    return records;
  }

  Json Exchange(Json request) {
    request["action"] = "doDataExchange";
    DoDataExchange(DownloadHost(host), request);
    auto records = Completions();
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? Json() : records[0];
  }
};

TEST_F(DownloadActionsTest, DataExchangeStoresAndReadsBack) {
  Json reply = Exchange({{"subAction", "out"}, {"callbackId", "1"}});
  EXPECT_EQ(reply["result"], 4294967295u);
  EXPECT_EQ(reply["message"], "Nothing to exchange");

  reply = Exchange({{"subAction", "in"}, {"callbackId", "5"}, {"step", 2}});
  EXPECT_EQ(reply["cbid"], "5");
  EXPECT_EQ(reply["result"], 0);
  const std::string stored = R"({"action":"doDataExchange","callbackId":"","step":2,"subAction":""})";
  EXPECT_EQ(reply["message"], stored);
  EXPECT_EQ(reply["name"], "");
  EXPECT_EQ(reply["jsp"], "");

  reply = Exchange({{"subAction", "out"}, {"callbackId", "6"}});
  EXPECT_EQ(reply["cbid"], "6");
  EXPECT_EQ(reply["message"], stored);

  for (const char* other : {"IN", "read", ""}) {
    reply = Exchange({{"subAction", other}, {"callbackId", "7"}, {"x", 1}});
    EXPECT_EQ(reply["result"], 0) << other;
    EXPECT_EQ(reply["message"], "") << other;
  }
  reply = Exchange({{"callbackId", "8"}});  // no subAction at all
  EXPECT_EQ(reply["message"], "");

  Exchange({{"subAction", "in"}, {"callbackId", "9"}, {"second", true}});
  reply = Exchange({{"subAction", "out"}});
  EXPECT_EQ(reply["cbid"], "");
  EXPECT_EQ(reply["message"], R"({"action":"doDataExchange","callbackId":"","second":true,"subAction":""})");
}

TEST_F(DownloadActionsTest, DataExchangeEdgeCases) {
  // A non-string subAction gets a clear error and stores nothing.
  Json reply = Exchange({{"subAction", Json::array({"in"})}, {"callbackId", "1"}});
  EXPECT_EQ(reply["result"], 87);
  EXPECT_EQ(host.downloadConfig, nullptr);
  // Invalid UTF-8 inside the stored document does not break the reply.
  reply = Exchange({{"subAction", "in"}, {"callbackId", "2"}, {"t", "\xFF"}});
  EXPECT_EQ(reply["result"], 0);
  // Without a web view nothing is stored and nothing answered.
  host.webView.reset();
  DoDataExchange(DownloadHost(host), Json{{"subAction", "in"}, {"callbackId", "3"}, {"v", 3}});
  EXPECT_TRUE(Completions().empty());
  EXPECT_EQ(host.downloadConfig->count("v"), 0u);
}

TEST_F(DownloadActionsTest, EachDownloadGetsItsOwnWorkFolderAndCancelsThePrevious) {
  auto request = [](const char* cbid, const char* name) {
    return Json{{"action", "doDownload"},
                {"callbackId", cbid},
                {"fetchDownloadConfig", {{"url", ""}, {"archive_name", name}}}};
  };
  // The empty URL fails through the whole resume schedule of the background transfer.
#ifndef VRH_TEST_HOOKS
  GTEST_SKIP() << "needs the retry-pause switch (VRH_TEST_HOOKS)";
#endif
  SetTestEnv("VRH_TEST_RETRY_PAUSE_PERCENT", "0");
  DoDownload(DownloadHost(host), request("a", "sub\\setup.zip"));
  const auto first = host.downloadEngine;
  ASSERT_NE(first, nullptr);
  DoDownload(DownloadHost(host), request("b", "C:\\x\\setup.zip"));
  ASSERT_NE(host.downloadEngine, first);
  EXPECT_TRUE(first->cancelRequested.load());
  ASSERT_EQ(host.workPaths.size(), 2u);
  EXPECT_NE(host.workPaths[0], host.workPaths[1]);
  for (const auto& path : host.workPaths) {
    EXPECT_TRUE(path.starts_with(temp.generic_string() + "/{")) << path;
    EXPECT_EQ(path.size(), temp.string().size() + 1 + 38);
  }
  EXPECT_EQ(first->destinationPath, host.workPaths[0] + "/setup.zip");
  EXPECT_EQ(host.downloadEngine->destinationPath, host.workPaths[1] + "/setup.zip");
  WaitForWorkers(host.workers);
  UnsetTestEnv("VRH_TEST_RETRY_PAUSE_PERCENT");
  // Each started download answers exactly once, under its own callbackId.
  std::vector<std::string> answered;
  for (const auto& record : Completions()) answered.push_back(record["cbid"]);
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<std::string>{"a", "b"}));
}

TEST_F(DownloadActionsTest, UnusableDownloadRequestsAreRefusedWith87) {
  const Json configs[] = {
      {{"url", "u"}, {"archive_name", ""}},
      {{"url", "u"}, {"archive_name", "a/.."}},
      {{"url", "u"}, {"archive_name", "."}},
      {{"url", "u"}},
      {{"url", 5}, {"archive_name", "a.zip"}},
      {{"url", "u"}, {"archive_name", "a.zip"}, {"sha256", "xyz"}},
      Json("not an object"),
  };
  for (const Json& config : configs) {
    DoDownload(DownloadHost(host),
               Json{{"action", "doDownload"}, {"callbackId", "r"}, {"fetchDownloadConfig", config}});
    const auto records = Completions();
    ASSERT_EQ(records.size(), 1u) << config.dump();
    EXPECT_EQ(records[0]["result"], 87) << config.dump();
    EXPECT_EQ(records[0]["cbid"], "r");
    EXPECT_EQ(records[0]["name"], "UtlDwldFile");
    EXPECT_FALSE(records[0]["message"].get<std::string>().empty());
  }
  DoDownload(DownloadHost(host), Json{{"action", "doDownload"}, {"callbackId", "m"}});
  EXPECT_EQ(Completions().size(), 1u);
  EXPECT_TRUE(host.workPaths.empty());
  EXPECT_EQ(host.downloadEngine, nullptr);
  EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(DownloadActionsTest, CleanUpRemovesListedFoldersAndListsEveryPath) {
  const fs::path kept = temp / "kept.txt";
  std::ofstream(kept) << "x";
  const fs::path folder = temp / "{A}";
  fs::create_directories(folder / "inner");
  std::ofstream(folder / "inner" / "f") << "x";
  const fs::path outside = temp / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "precious") << "x";
  const fs::path link = temp / "{LINK}";
#ifdef _WIN32  // Wine cannot make links; the Windows removal of links is tested in tests/windows
  fs::create_directories(link);
#else
  fs::create_directory_symlink(outside, link);
#endif

  const std::vector<std::string> paths = {folder.string(), (temp / "missing").string(), kept.string(), link.string()};
  RunCleanUp(host.Emitters(), paths, "c");
  const auto records = Completions();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["result"], 0);
  EXPECT_EQ(Json::parse(records[0]["message"].get<std::string>()), Json(paths));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(kept));
  // A link is removed itself; what it points at is left alone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(outside / "precious"));

  RunCleanUp(host.Emitters(), {}, "e");
  EXPECT_EQ(Completions().at(0)["message"], "[]");
  RunCleanUp(host.Emitters(), paths, "");
  EXPECT_TRUE(Completions().empty());
}

TEST_F(DownloadActionsTest, CleanUpRunsOneAtATime) {
  host.cleanUpRunning = true;
  DoCleanUp(DownloadHost(host), "busy");
  WaitForWorkers(host.workers);
  EXPECT_TRUE(Completions().empty());

  host.cleanUpRunning = false;
  host.workPaths = {(temp / "{B}").string()};
  fs::create_directories(temp / "{B}");
  DoCleanUp(DownloadHost(host), "c");
  WaitForWorkers(host.workers);
  EXPECT_FALSE(host.cleanUpRunning.load());
  EXPECT_FALSE(fs::exists(temp / "{B}"));
  const auto records = Completions();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["cbid"], "c");
}

}  // namespace
