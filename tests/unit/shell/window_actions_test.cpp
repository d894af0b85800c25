// The window actions and the routes the page reaches them by.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bridge/dispatcher.h"
#include "download/download_engine.h"
#include "install/zip_engine.h"
#include "shell/routing_table.h"
#include "shell/setup_web_view.h"
#include "shell/window_actions.h"
#include "tests/support/fake_host_window.h"
#include "tests/support/payload.h"
#include "tests/support/test_env.h"

namespace {

class WindowActionsTest : public ::testing::Test {
 protected:
  WindowActionsTest() { host.hwnd = &window; }

  FakeHostWindow window;
  SetupWebView host;
  // Declared after host because members are initialised in declaration order and the table is
  // built from the host.
  RoutingTable routes = BuildRoutingTable(host);

  // Taking the posted messages also empties the queue, so each call returns just what was posted
  // since the previous one.
  std::vector<PostedMessage> Replies() { return window.TakePosted(); }
};

TEST_F(WindowActionsTest, CancelAnswersWithTheCallbackIdOnlyWhenThereIsOne) {
  // The upper-case name must reach the same route as doCancel, since action names are matched
  // without regard to case.
  HandleWebMessage(routes, R"({"action":"DOCANCEL","callbackId":"c"})");
  HandleWebMessage(routes, R"({"action":"doCancel"})");
  const auto replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  const Json record = DecodeScriptRecord(replies[0].script);
  EXPECT_EQ(record["cbid"], "c");
  EXPECT_EQ(record["result"], 0);
}

TEST_F(WindowActionsTest, CancelSetsBothEnginesFlagsAndAnswersAtOnce) {
  host.downloadEngine = std::make_shared<DownloadEngine>();
  host.unzipEngine = std::make_shared<ZipEngine>();
  host.downloadEngine->running = true;
  DoCancel(host, "");
  EXPECT_TRUE(host.downloadEngine->cancelRequested);
  // The extraction engine was never marked as running, yet it is flagged too: cancelling does not
  // depend on which engine is busy.
  EXPECT_TRUE(host.unzipEngine->cancelRequested);
  // With an empty callback id the flags are still set, but there is nobody to answer, so nothing
  // is posted.
  EXPECT_TRUE(Replies().empty());
  DoCancel(host, "9");
  EXPECT_EQ(Replies().size(), 1u);  // does not wait for the running engine
}

TEST_F(WindowActionsTest, CloseAsksAgainWhileWorkRunsAndCancelsOnlyOnce) {
  host.downloadEngine = std::make_shared<DownloadEngine>();
  host.downloadEngine->running = true;

  DoClose(host);
  EXPECT_TRUE(host.closing);
  EXPECT_TRUE(host.downloadEngine->cancelRequested);
  auto posted = Replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgCloseAgain);
  EXPECT_GT(posted[0].delayMs, 0);  // paced, not a busy exchange with the page

  // Clearing the flag by hand makes a repeated cancellation visible: if the second DoClose
  // cancelled again, the flag would be back to true.
  host.downloadEngine->cancelRequested = false;
  DoClose(host);
  EXPECT_FALSE(host.downloadEngine->cancelRequested);  // no second cancellation
  posted = Replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgCloseAgain);

  host.downloadEngine->running = false;
  // Waits at most 5 seconds (500 rounds of 10 ms) for the clean-up to end. While it runs, DoClose
  // would post kMsgCloseAgain instead of the destroy message expected below, even with the engine
  // stopped.
  for (int i = 0; i < 500 && host.cleanUpRunning; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  DoClose(host);
  posted = Replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgHostDestroy);
}

TEST_F(WindowActionsTest, CloseWaitsForARunningCleanUp) {
  host.cleanUpRunning = true;  // a clean-up already runs: the close must wait for it
  DoClose(host);
  auto posted = Replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgCloseAgain);
  // No engine exists in this test, so the flag alone held the close back; once it is cleared, the
  // next request goes straight to destroying the window.
  host.cleanUpRunning = false;
  DoClose(host);
  posted = Replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgHostDestroy);
}

// Once the page has agreed to close, nothing new may make a folder the close's clean-up would
// miss: later downloads and extractions answer 1602 at once, and a later clean-up answers with
// the list the close's own clean-up has already visited.
TEST_F(WindowActionsTest, AfterCloseNothingNewStarts) {
  host.webView = std::make_unique<FakeWebView>();
  DoClose(host);
  for (int i = 0; i < 500 && host.cleanUpRunning; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Discards what the close itself posted, so that the three replies counted below belong to the
  // three requests that follow.
  Replies();
  HandleWebMessage(routes, R"({"action":"doDownload","callbackId":"d",)"
                           R"("fetchDownloadConfig":{"url":"http://127.0.0.1:9/a.zip","archive_name":"a.zip"}})");
  HandleWebMessage(routes, R"({"action":"doUnZip","callbackId":"u","download":{"des":"/nowhere/a.zip"}})");
  HandleWebMessage(routes, R"({"action":"doCleanUp","callbackId":"c"})");
  const auto replies = Replies();
  ASSERT_EQ(replies.size(), 3u);
  // Replies are read in the order the requests were sent. Both refusals carry 1602 but differ in
  // their message: empty for the download, "Files not prepared" for the extraction.
  const Json download = DecodeScriptRecord(replies[0].script);
  EXPECT_EQ(download["cbid"], "d");
  EXPECT_EQ(download["result"], 1602);
  EXPECT_EQ(download["message"], "");
  EXPECT_EQ(download["jsp"], "onDownloadProgress");
  const Json extraction = DecodeScriptRecord(replies[1].script);
  EXPECT_EQ(extraction["cbid"], "u");
  EXPECT_EQ(extraction["result"], 1602);
  EXPECT_EQ(extraction["message"], "Files not prepared");
  const Json cleanUp = DecodeScriptRecord(replies[2].script);
  EXPECT_EQ(cleanUp["cbid"], "c");
  EXPECT_EQ(cleanUp["message"], "[]");
  // Checked without waiting: the late clean-up request was answered without starting another
  // clean-up.
  EXPECT_FALSE(host.cleanUpRunning);
  EXPECT_TRUE(host.workPaths.empty());
  // Neither engine was even created, so the refusal comes before any set-up that could add an
  // entry to workPaths.
  EXPECT_FALSE(host.downloadEngine);
  EXPECT_FALSE(host.unzipEngine);
}

TEST_F(WindowActionsTest, CloseOverrideDestroysWhileWorkRuns) {
  host.unzipEngine = std::make_shared<ZipEngine>();
  host.unzipEngine->running = true;
  HandleWebMessage(routes, R"({"action":"doCloseOverride"})");
  const auto posted = Replies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgHostDestroy);
  // Unlike DoClose, the override neither cancels the running extraction nor marks the host as
  // closing; it posts the destroy message despite the work.
  EXPECT_FALSE(host.unzipEngine->cancelRequested);
  EXPECT_FALSE(host.closing);
}

TEST_F(WindowActionsTest, MinimizeAndDevTools) {
  HandleWebMessage(routes, R"({"action":"doMinimizeWnd"})");
  EXPECT_EQ(window.minimizeCalls_, 1);

  auto view = std::make_unique<FakeWebView>();
  FakeWebView* fake = view.get();
  host.webView = std::move(view);
  // Both variables are cleared first, so that values inherited from the shell that starts the
  // tests cannot decide the outcome.
  UnsetTestEnv("VRH_IS_DEV");
  UnsetTestEnv("VORNHAL_DEBUG");
  HandleWebMessage(routes, R"({"action":"OpenDevToolsWindow"})");
  EXPECT_EQ(fake->devToolsOpened_, 0);
  // Set after the host and routes were built: the variable has to be read when the request
  // arrives, not once at start-up.
  SetTestEnv("VRH_IS_DEV", "1");
  HandleWebMessage(routes, R"({"action":"opendevtoolswindow"})");
  EXPECT_EQ(fake->devToolsOpened_, 1);
  // The environment belongs to the whole process, so a value left behind would reach later tests.
  UnsetTestEnv("VRH_IS_DEV");
  EXPECT_TRUE(Replies().empty());
}

}  // namespace
