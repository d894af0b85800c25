// An unattended run: the page's outcome as the exit code, and what ends a run no page can finish.
#include "shell/unattended_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <thread>

#include "shell/setup_web_view.h"
#include "shell/web_view_host.h"
#include "shell/window_proc.h"
#include "tests/support/fake_host_window.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wait_for_workers.h"

namespace {

TEST(UnattendedRun, ExitCodeOfEachOutcome) {
  struct Case {
    std::optional<uint32_t> outcome;
    ExitStatusWidth width;
    int expected;
  };
  const Case cases[] = {
      {std::nullopt, ExitStatusWidth::k8Bits, kExitRoadNotRun},
      {std::nullopt, ExitStatusWidth::k32Bits, kExitRoadNotRun},
      {0, ExitStatusWidth::k8Bits, 0},
      {7, ExitStatusWidth::k8Bits, 7},
      {255, ExitStatusWidth::k8Bits, 255},
      {1602, ExitStatusWidth::k8Bits, kExitCodeTooLarge},
      {12032, ExitStatusWidth::k8Bits, kExitCodeTooLarge},  // 0x2F00: its low 8 bits would say success
      {3010, ExitStatusWidth::k32Bits, 3010},
      {12029, ExitStatusWidth::k32Bits, 12029},
      {4294967295u, ExitStatusWidth::k32Bits, -1},  // the same 32 bits, as Windows reads them back
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnattendedExitCode(c.outcome, c.width), c.expected) << (c.outcome ? *c.outcome : 999999);
  }
}

TEST(UnattendedRun, OnlyAWhole32BitNumberIsAnOutcome) {
  struct Case {
    const char* request;
    std::optional<uint32_t> outcome;
  };
  const Case cases[] = {
      {R"({"action":"doClose","exitCode":3010})", 3010},
      {R"({"exitCode":0})", 0},
      {R"({"exitCode":4294967295})", 4294967295u},
      {R"({"exitCode":4294967296})", std::nullopt},
      {R"({"exitCode":-1})", std::nullopt},
      {R"({"exitCode":1.5})", std::nullopt},
      {R"({"exitCode":"3010"})", std::nullopt},
      {R"({"exitCode":null})", std::nullopt},
      {R"({"action":"doClose"})", std::nullopt},
      {R"([3010])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(OutcomeMember(Json::parse(c.request)), c.outcome) << c.request;
}

class UnattendedHostTest : public ::testing::Test {
 protected:
  UnattendedHostTest() {
    host.hwnd = &window;
    host.unattended = true;
    host.uiFolder = scratch.path();
  }

  void Deliver(unsigned message) { HostWindowProcedure(host, window, message, nullptr); }
  // What the loop would do with the messages posted so far; true when the window was destroyed.
  bool RunPosted() {
    bool destroyed = false;
    for (const PostedMessage& posted : window.TakePosted()) {
      if (posted.message != platform::kMsgHostDestroy) continue;
      Deliver(platform::kMsgHostDestroy);
      Deliver(platform::kMsgDestroy);
      destroyed = true;
    }
    return destroyed;
  }
  FakeWebView* StartPage() {
    std::ofstream(scratch / "index.html") << "<!DOCTYPE html>";
    auto view = std::make_unique<FakeWebView>();
    FakeWebView* fake = view.get();
    EXPECT_EQ(OnWebViewControllerCompleted(host, 0, std::move(view)), 0);
    return fake;
  }
  void Post(FakeWebView& view, const std::string& json) { view.handler_({json, PageOrigin(), true}); }
  // doClose, then the close's clean-up ends and the page answers once more (no code this time).
  void CloseAs(FakeWebView& view, const std::string& json) {
    Post(view, json);
    WaitForWorkers(host.workers);
    for (int i = 0; i < 500 && host.cleanUpRunning; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    window.TakePosted();
    Post(view, R"({"action":"doClose"})");
  }

  ScratchFolder scratch;
  FakeHostWindow window;
  SetupWebView host;
};

TEST_F(UnattendedHostTest, ThePageIsToldItsModeAndItsOutcomeIsTheExitCode) {
  FakeWebView* view = StartPage();
  ASSERT_EQ(view->calls_.size(), 2u);
  EXPECT_EQ(view->calls_[1], "Navigate " + PageOrigin() + "/index.html?silent=1");
  // Asked again while the close's work winds down, without the code or with another: the
  // first outcome stays.
  Post(*view, R"({"action":"doClose","exitCode":7})");
  CloseAs(*view, R"({"action":"doClose","exitCode":1602})");
  ASSERT_TRUE(RunPosted());
  EXPECT_EQ(window.quitCode_, 7);
  EXPECT_TRUE(window.notices_.empty());
}

TEST_F(UnattendedHostTest, APageThatClosesWithoutAnOutcomeEndsAsNotRun) {
  FakeWebView* view = StartPage();
  CloseAs(*view, R"({"action":"doClose","exitCode":"0"})");
  ASSERT_TRUE(RunPosted());
  EXPECT_EQ(window.quitCode_, kExitRoadNotRun);
}

TEST_F(UnattendedHostTest, OutsideAnUnattendedRunThePagesCodeIsNotTheExitCode) {
  host.unattended = false;
  FakeWebView* view = StartPage();
  EXPECT_EQ(view->calls_[1], "Navigate " + PageOrigin() + "/index.html");
  CloseAs(*view, R"({"action":"doClose","exitCode":7})");
  ASSERT_TRUE(RunPosted());
  EXPECT_EQ(window.quitCode_, 0);
}

TEST_F(UnattendedHostTest, APageThatIsLostForGoodEndsTheRunAndOneThatComesBackGoesOn) {
  FakeWebView* view = StartPage();
  Post(*view, R"({"action":"doWriteLog","level":"INFO","category":"UI","message":"ready"})");
  auto lose = [&] {
    window.TakePosted();
    view->stateHandler_(platform::WebView::PageState::kLost);
    Deliver(kMsgPageLost);
    const auto posted = window.TakePosted();
    ASSERT_EQ(posted.size(), 2u);  // the lost-page message itself, then its check
    EXPECT_EQ(posted[1].message, kMsgPageLostCheck);
    EXPECT_EQ(posted[1].delayMs, kUnattendedPageReturnMs);
  };
  // A renderer brought back: the reloaded page speaks before the check.
  lose();
  view->stateHandler_(platform::WebView::PageState::kNewDocument);
  Post(*view, R"({"action":"doWriteLog","level":"INFO","category":"UI","message":"back"})");
  window.TakePosted();
  Deliver(kMsgPageLostCheck);
  EXPECT_TRUE(window.TakePosted().empty());
  EXPECT_FALSE(host.closing);

  lose();
  Deliver(kMsgPageLostCheck);
  EXPECT_TRUE(host.closing);  // cancelled and cleaned up as doClose would
  for (int i = 0; i < 200; ++i) {
    if (RunPosted()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Deliver(kMsgPageLostCheck);
  }
  EXPECT_EQ(window.quitCode_, kExitRoadNotRun);
}

// No one would answer the notice, or the page that stands in for a missing start page.
TEST_F(UnattendedHostTest, NoWebViewOrNoStartPageEndsTheRunAtOnce) {
  InitializeSetupWebView(host, [](platform::EnvironmentCompleted) { return static_cast<int>(0x80070002); });
  EXPECT_TRUE(window.notices_.empty());
  ASSERT_TRUE(RunPosted());
  EXPECT_EQ(window.quitCode_, kExitRoadNotRun);

  SetupWebView withoutPage;
  withoutPage.hwnd = &window;
  withoutPage.unattended = true;
  withoutPage.uiFolder = scratch / "missing";
  auto view = std::make_unique<FakeWebView>();
  FakeWebView* fake = view.get();
  OnWebViewControllerCompleted(withoutPage, 0, std::move(view));
  EXPECT_EQ(fake->calls_, std::vector<std::string>{"ClearCache"});
  const auto posted = window.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgHostDestroy);
}

}  // namespace
