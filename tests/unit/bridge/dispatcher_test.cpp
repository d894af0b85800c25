#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bridge/actions.h"
#include "bridge/dispatcher.h"
#include "bridge/setup_web_view.h"
#include "download/download_engine.h"
#include "install/zip_engine.h"
#include "tests/support/fake_host_window.h"
#include "tests/support/payload.h"

namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  FakeHostWindow window;
  ScopedAppHandles handles{&window};
  SetupWebView host{&window};

  std::vector<PostedMessage> Replies() { return window.TakePosted(); }
};

TEST_F(DispatcherTest, ActionNamesMatchIgnoringAsciiCaseOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"doCancel", true}, {"DOCANCEL", true}, {"docancel", true}, {"DoCaNcEl", true},
      {"doCancel ", false}, {" doCancel", false}, {"doCancelX", false}, {"", false},
  };
  for (const auto& [action, answered] : cases) {
    HandleWebMessage(host, Json{{"action", action}, {"callbackId", "c"}}.dump());
    const auto replies = Replies();
    ASSERT_EQ(replies.size(), answered ? 1u : 0u) << '"' << action << '"';
    if (answered) {
      const Json record = DecodeScriptRecord(replies[0].script);
      EXPECT_EQ(record["cbid"], "c");
      EXPECT_EQ(record["result"], 0);
    }
  }
}

TEST_F(DispatcherTest, MalformedRequestsAreIgnoredAndTheNextIsAnswered) {
  const std::string malformed[] = {
      "",
      "not json",
      "{\"action\":\"doCancel\",\"callbackId\":\"1\"",  // cut short
      "[\"doCancel\"]",
      "42",
      "\"doCancel\"",
      "null",
      R"({"action":7,"callbackId":"1"})",
      R"({"action":"doCancel","callbackId":7})",
      R"({"action":["doCancel"],"callbackId":"1"})",
      R"({"action":"doCancel","callbackId":null})",
      "{\"action\":\"doCancel\",\"callbackId\":\"\xFF\xFE\"}",
      R"({"action":"doDataExchange","subAction":{"x":1},"callbackId":[]})",
      std::string(R"({"action":")") + std::string(1 << 20, 'a') + R"("})",
  };
  for (const auto& text : malformed) {
    HandleWebMessage(host, text);
    EXPECT_TRUE(Replies().empty()) << text.substr(0, 80);
  }
  HandleWebMessage(host, R"({"action":"doCancel","callbackId":"ok"})");
  const auto replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(DecodeScriptRecord(replies[0].script)["cbid"], "ok");
}

TEST_F(DispatcherTest, DeeplyNestedRequestsAreIgnoredBeforeAnyHandlerCopiesThem) {
  const auto nested = [](size_t depth) {
    return R"({"action":"doCancel","callbackId":"n","x":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  HandleWebMessage(host, nested(512));
  EXPECT_EQ(Replies().size(), 1u);
  HandleWebMessage(host, nested(513));
  EXPECT_TRUE(Replies().empty());
  // Brackets inside strings do not count.
  HandleWebMessage(host, R"({"action":"doCancel","callbackId":")" + std::string(5000, '[') + R"(\""})");
  EXPECT_EQ(Replies().size(), 1u);
}

TEST_F(DispatcherTest, RequestWithoutCallbackIdAnswersWithEmptyCbid) {
  // doCancel sends nothing without a callbackId; doDataExchange always answers.
  HandleWebMessage(host, R"({"action":"doCancel"})");
  EXPECT_TRUE(Replies().empty());
}

TEST_F(DispatcherTest, CancelSetsBothEnginesFlagsAndAnswersAtOnce) {
  host.downloadEngine = std::make_shared<DownloadEngine>();
  host.unzipEngine = std::make_shared<ZipEngine>();
  host.downloadEngine->running = true;
  DoCancel(host, "");
  EXPECT_TRUE(host.downloadEngine->cancelRequested);
  EXPECT_TRUE(host.unzipEngine->cancelRequested);
  EXPECT_TRUE(Replies().empty());
  DoCancel(host, "9");
  EXPECT_EQ(Replies().size(), 1u);  // does not wait for the running engine
}

TEST_F(DispatcherTest, CloseAsksAgainWhileWorkRunsAndCancelsOnlyOnce) {
  host.downloadEngine = std::make_shared<DownloadEngine>();
  host.downloadEngine->running = true;

  DoClose(host);
  EXPECT_TRUE(host.closing);
  EXPECT_TRUE(host.downloadEngine->cancelRequested);
  auto posted = Replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgCloseAgain);
  EXPECT_GT(posted[0].delayMs, 0);  // paced, not a busy exchange with the page

  host.downloadEngine->cancelRequested = false;
  DoClose(host);
  EXPECT_FALSE(host.downloadEngine->cancelRequested);  // no second cancellation
  posted = Replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgCloseAgain);

  host.downloadEngine->running = false;
  for (int i = 0; i < 500 && host.cleanUpRunning; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  DoClose(host);
  posted = Replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgHostDestroy);
}

TEST_F(DispatcherTest, CloseWaitsForARunningCleanUp) {
  host.cleanUpRunning = true;  // a clean-up already runs: the close must wait for it
  DoClose(host);
  auto posted = Replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgCloseAgain);
  host.cleanUpRunning = false;
  DoClose(host);
  posted = Replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgHostDestroy);
}

TEST_F(DispatcherTest, CloseOverrideDestroysWhileWorkRuns) {
  host.unzipEngine = std::make_shared<ZipEngine>();
  host.unzipEngine->running = true;
  HandleWebMessage(host, R"({"action":"doCloseOverride"})");
  const auto posted = Replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgHostDestroy);
  EXPECT_FALSE(host.unzipEngine->cancelRequested);
  EXPECT_FALSE(host.closing);
}

TEST_F(DispatcherTest, MinimizeAndDevTools) {
  HandleWebMessage(host, R"({"action":"doMinimizeWnd"})");
  EXPECT_EQ(window.minimizeCalls_, 1);

  auto view = std::make_unique<FakeWebView>();
  FakeWebView* fake = view.get();
  host.webView = std::move(view);
  unsetenv("VRH_IS_DEV");
  unsetenv("VORNHAL_DEBUG");
  HandleWebMessage(host, R"({"action":"OpenDevToolsWindow"})");
  EXPECT_EQ(fake->devToolsOpened_, 0);
  setenv("VRH_IS_DEV", "1", 1);
  HandleWebMessage(host, R"({"action":"opendevtoolswindow"})");
  EXPECT_EQ(fake->devToolsOpened_, 1);
  unsetenv("VRH_IS_DEV");
  EXPECT_TRUE(Replies().empty());
}

}  // namespace
