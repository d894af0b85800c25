/*
 * Drives the window procedure and the start-up of the web control by hand, with fakes in place of
 * the window, the environment and the view. Messages go straight into HostWindowProcedure, and
 * whatever it posts stays in the fake window until a test takes it, so nothing is delivered on its
 * own. The tests follow a close request through the states of the control (starting, loaded,
 * failed), then cover script delivery, the control's configuration, which messages are accepted,
 * and the notice shown when start-up fails.
 */
#include <gtest/gtest.h>

#include "bridge/action_result.h"
#include "shell/setup_web_view.h"
#include "shell/web_view_host.h"
#include "shell/web_view_runtime.h"
#include "shell/window_proc.h"
#include "tests/support/fake_host_window.h"
#include "tests/support/payload.h"
#include "tests/support/test_env.h"

namespace {

class WindowProcTest : public ::testing::Test {
 protected:
  WindowProcTest() { host.hwnd = &window; }

  // Leaving out the script passes a null pointer rather than an empty string, which is how the
  // procedure receives messages that carry no text.
  void Deliver(unsigned message, const char* script = nullptr) {
    HostWindowProcedure(host, window, message, script ? std::make_unique<std::string>(script) : nullptr);
  }

  FakeHostWindow window;
  SetupWebView host;
};

TEST_F(WindowProcTest, CloseWithoutAPageToAskDestroys) {
  // A missing view alone is not enough to close at once; this flag is what tells a failed control
  // from one that is still starting.
  host.controlFailed = true;
  Deliver(platform::kMsgClose);  // the control never came up
  const auto posted = window.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgHostDestroy);
}

// A close before the control exists is held for the page; the control's failure then closes.
TEST_F(WindowProcTest, CloseWhileTheControlStartsWaitsForThePage) {
  // There is no view yet and no failure, so no script is posted, only the long deadline that
  // allows for a first load.
  Deliver(platform::kMsgClose);
  auto posted = window.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, kMsgCloseDeadline);
  EXPECT_EQ(posted[0].delayMs, 30000);

  ASSERT_EQ(OnWebViewControllerCompleted(host, 0, std::make_unique<FakeWebView>()), 0);
  window.TakePosted();
  // The load turns the held close into a real question, and the deadline shrinks from 30000 to
  // 5000 ms because a loaded page should be able to answer.
  Deliver(kMsgPageLoaded);
  posted = window.TakePosted();
  ASSERT_EQ(posted.size(), 2u);  // the loaded page is asked, and given its time to answer
  EXPECT_EQ(posted[0].message, platform::kMsgExecuteScript);
  EXPECT_EQ(posted[1].delayMs, 5000);
  Deliver(platform::kMsgHostDestroy);

  // The second host shares the fake window, so its own deadline message must be taken before the
  // failure is checked. With a close already held, the failed completion posts the destroy message
  // itself.
  SetupWebView failing;
  failing.hwnd = &window;
  HostWindowProcedure(failing, window, platform::kMsgClose, nullptr);
  window.TakePosted();
  EXPECT_LT(OnWebViewControllerCompleted(failing, -1, nullptr), 0);
  posted = window.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgHostDestroy);
}

TEST_F(WindowProcTest, CloseAsksThePageThroughTheQueue) {
  host.webView = std::make_unique<FakeWebView>();
  // Without this load the close would get the 30000 ms deadline of a page still starting, not the
  // 5000 ms expected below.
  Deliver(kMsgPageLoaded);
  Deliver(platform::kMsgClose);
  const auto posted = window.TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].message, platform::kMsgExecuteScript);
  // The && guard makes the script do nothing on a page that has not defined requestClose, instead
  // of raising an error there.
  EXPECT_EQ(posted[0].script, "window.requestClose && window.requestClose('{}');");
  EXPECT_EQ(posted[1].message, kMsgCloseDeadline);  // the page's answer is awaited, not forever
  EXPECT_EQ(posted[1].delayMs, 5000);
  EXPECT_EQ(window.destroyCalls_, 0);
}

TEST_F(WindowProcTest, ScriptsRunOnlyOnceTheControlExists) {
  // A script that arrives before the view exists is dropped, not kept for later: only "late();" is
  // found at the end.
  Deliver(platform::kMsgExecuteScript, "early();");
  auto view = std::make_unique<FakeWebView>();
  FakeWebView* fake = view.get();
  host.webView = std::move(view);
  Deliver(platform::kMsgExecuteScript, "late();");
  Deliver(platform::kMsgExecuteScript);  // no script at all: nothing to run
  ASSERT_EQ(fake->scripts_.size(), 1u);
  EXPECT_EQ(fake->scripts_[0], "late();");
}

TEST_F(WindowProcTest, CloseAgainDestroyAndQuit) {
  Deliver(platform::kMsgCloseAgain);
  const auto posted = window.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, platform::kMsgClose);
  Deliver(platform::kMsgHostDestroy);
  EXPECT_EQ(window.destroyCalls_, 1);
  Deliver(platform::kMsgDestroy);
  EXPECT_EQ(window.quitCode_, 0);
}

TEST_F(WindowProcTest, ControllerCompletionConfiguresTheControl) {
  UnsetTestEnv("VRH_IS_DEV");
  UnsetTestEnv("VORNHAL_DEBUG");
  host.uiFolder = "/opt/app/UI";
  // The cast value has its top bit set and is therefore negative, which marks a failure. The view
  // passed along with it must not be kept.
  EXPECT_LT(OnWebViewControllerCompleted(host, static_cast<int>(0x80004005), std::make_unique<FakeWebView>()), 0);
  EXPECT_EQ(host.webView, nullptr);
  // A success code without a view counts as a failure too. Neither failed attempt stops the same
  // host from accepting a working view next.
  EXPECT_LT(OnWebViewControllerCompleted(host, 0, nullptr), 0);

  auto view = std::make_unique<FakeWebView>();
  // The raw pointer stays usable after the move because the host then owns the view and keeps it
  // alive.
  FakeWebView* fake = view.get();
  EXPECT_EQ(OnWebViewControllerCompleted(host, 0, std::move(view)), 0);
  EXPECT_FALSE(fake->contextMenus_);
  EXPECT_FALSE(fake->devTools_);
  EXPECT_EQ(fake->mappedOrigin_, PageOrigin());
  EXPECT_EQ(fake->mappedFolder_, "/opt/app/UI");
  EXPECT_EQ(fake->bounds_.width, window.ClientRect().width);
  EXPECT_EQ(fake->bounds_.height, window.ClientRect().height);
  ASSERT_EQ(fake->calls_.size(), 2u);
  // The cache has to be cleared before navigating, or the page could load from stale files.
  EXPECT_EQ(fake->calls_[0], "ClearCache");
  EXPECT_EQ(fake->calls_[1], "Navigate " + PageOrigin() + "/index.html");
}

TEST_F(WindowProcTest, OnlyThePagesTopFrameDrivesTheProgram) {
  auto view = std::make_unique<FakeWebView>();
  FakeWebView* fake = view.get();
  ASSERT_EQ(OnWebViewControllerCompleted(host, 0, std::move(view)), 0);
  const std::string request = R"({"action":"doCancel","callbackId":"x"})";
  fake->handler_({request, "https://evil.example", true});
  fake->handler_({request, PageOrigin(), false});
  // This origin merely begins with the page's own, so a prefix comparison would wrongly accept it;
  // the whole origin has to match.
  fake->handler_({request, PageOrigin() + ".evil.example", true});
  fake->handler_({request, "", true});
  EXPECT_TRUE(window.TakePosted().empty());
  // The same text is accepted from the right origin and the top frame, which shows that the four
  // refusals were about the sender and not the request.
  fake->handler_({request, PageOrigin(), true});
  const auto posted = window.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(DecodeScriptRecord(posted[0].script)["cbid"], "x");
}

// An environment whose controller start fails at once, or completes with the given result.
class FakeEnvironment final : public platform::WebViewEnvironment {
 public:
  FakeEnvironment(int startCode, int completionCode) : startCode_(startCode), completionCode_(completionCode) {}
  // A negative start code returns without calling the completion. Otherwise the completion runs
  // before this function returns, and without a view, so this environment never yields a working
  // control.
  int CreateController(platform::HostWindow&, platform::ControllerCompleted completed) override {
    if (startCode_ < 0) return startCode_;
    completed(completionCode_, nullptr);
    return 0;
  }

 private:
  int startCode_;
  int completionCode_;
};

TEST_F(WindowProcTest, AControlThatNeverComesUpSaysSoOnceAndTheCloseButtonCloses) {
  struct Case {
    const char* name;
    int loaderStart;       // the loader's own result
    int environmentCode;   // the environment completion's result (no environment when negative)
    int controllerStart;   // CreateController's result
    int controllerCode;    // the controller completion's result (never a view)
    const char* expected;  // the code the log line and the notice carry
  };
  // Each row fails one stage later than the row before, and the zeros mark stages that succeed or
  // are not reached. In the last row every code reports success but no view arrives, so the
  // general failure code 0x80004005 is expected.
  const Case cases[] = {
      {"loader DLL missing", static_cast<int>(0x8007007E), 0, 0, 0, "0x8007007E"},
      {"no runtime", 0, static_cast<int>(0x80070002), 0, 0, "0x80070002"},
      {"controller start refused", 0, 0, static_cast<int>(0x80070057), 0, "0x80070057"},
      {"controller failed", 0, 0, 0, static_cast<int>(0x8007139F), "0x8007139F"},
      {"controller without a view", 0, 0, 0, 0, "0x80004005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a host that has not failed yet, while the window is shared; hence its notices
    // are cleared as well.
    SetupWebView fresh;
    fresh.hwnd = &window;
    window.notices_.clear();
    InitializeSetupWebView(fresh, [&](platform::EnvironmentCompleted completed) {
      if (c.loaderStart < 0) return c.loaderStart;
      // For example, 0x80070002 becomes -2147024894 as an int, so the "no runtime" row completes
      // here without an environment.
      if (c.environmentCode < 0) {
        completed(c.environmentCode, nullptr);
      } else {
        completed(0, std::make_unique<FakeEnvironment>(c.controllerStart, c.controllerCode));
      }
      return 0;
    });
    // One failure may be seen both in a return value and in a completion, but the user must be
    // told once.
    ASSERT_EQ(window.notices_.size(), 1u);
    // Plain words first: the runtime by name and where it comes from; the code in the details.
    const std::string& notice = window.notices_[0];
    const std::string runtime = web_view_runtime::kName;
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // check.
    EXPECT_EQ(notice.rfind("This program needs the " + runtime + ", which is missing or could not start.", 0), 0u)
        << notice;
    EXPECT_NE(notice.find("Install the " + runtime + " (" + web_view_runtime::kSource + ")"), std::string::npos)
        << notice;
    EXPECT_TRUE(notice.ends_with(std::string("\n\nDetails: error ") + c.expected)) << notice;

    // Drops anything start-up posted, so the destroy message below can come only from the close
    // request.
    window.TakePosted();
    HostWindowProcedure(fresh, window, platform::kMsgClose, nullptr);
    const auto posted = window.TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, platform::kMsgHostDestroy);
  }
}

}  // namespace
