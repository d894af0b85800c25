#include "shell/close_request.h"

#include <gtest/gtest.h>

#include "shell/setup_web_view.h"
#include "shell/window_proc.h"
#include "tests/support/fake_host_window.h"

namespace {

using namespace std::chrono_literals;
using Deadline = CloseRequest::Deadline;

const CloseRequest::Clock::time_point kStart{100s};

TEST(CloseRequest, UnansweredRequestClosesOnlyWhenNothingWouldBeLost) {
  const struct {
    bool workRunning;
    bool closing;
    Deadline verdict;
  } cases[] = {
      {false, false, Deadline::kClose},
      {false, true, Deadline::kClose},
      {true, true, Deadline::kWaitMore},  // the page agreed once: its work is being cancelled
      {true, false, Deadline::kGiveUp},   // the user may be deciding about running work
  };
  for (const auto& c : cases) {
    CloseRequest request;
    EXPECT_FALSE(request.PageLoaded(kStart - 1s));  // nothing held yet
    EXPECT_TRUE(request.Asked(kStart));
    EXPECT_FALSE(request.Asked(kStart + 1s));  // a second ask keeps the first deadline
    EXPECT_EQ(request.Check(kStart + 4s, c.workRunning, c.closing), Deadline::kNotDue);
    EXPECT_EQ(request.Check(kStart + 5s, c.workRunning, c.closing), c.verdict);
  }
}

TEST(CloseRequest, WaitingAgainAndGivingUpAndAnswers) {
  CloseRequest request;
  request.PageLoaded(kStart - 1s);
  request.Asked(kStart);
  ASSERT_EQ(request.Check(kStart + 5s, true, true), Deadline::kWaitMore);
  EXPECT_EQ(request.Check(kStart + 9s, false, true), Deadline::kNotDue);
  EXPECT_EQ(request.Check(kStart + 10s, false, true), Deadline::kClose);

  // Given up: the request stays held, and a new ask or a loaded page sets a new deadline.
  CloseRequest held;
  held.PageLoaded(kStart - 1s);
  held.Asked(kStart);
  ASSERT_EQ(held.Check(kStart + 5s, true, false), Deadline::kGiveUp);
  EXPECT_EQ(held.Check(kStart + 20s, false, false), Deadline::kNotDue);
  EXPECT_TRUE(held.Pending());
  EXPECT_TRUE(held.PageLoaded(kStart + 30s));
  EXPECT_EQ(held.Check(kStart + 35s, false, false), Deadline::kClose);

  // An answered request is done with: loads ask nothing and deadlines are not due.
  CloseRequest answered;
  answered.Asked(kStart);
  answered.Answered();
  EXPECT_FALSE(answered.PageLoaded(kStart + 1s));
  EXPECT_EQ(answered.Check(kStart + 5s, false, false), Deadline::kNotDue);
  EXPECT_TRUE(answered.Asked(kStart + 6s));
}

// A page that has not loaded yet cannot answer: the request waits for the load (however slow
// the start), and only a page that never loads is given up on.
TEST(CloseRequest, BeforeTheFirstLoadTheRequestWaitsForThePage) {
  CloseRequest slow;
  EXPECT_TRUE(slow.Asked(kStart));
  EXPECT_EQ(slow.Wait(), CloseRequest::kFirstLoadWait);
  EXPECT_EQ(slow.Check(kStart + 5s, false, false), Deadline::kNotDue);
  EXPECT_TRUE(slow.PageLoaded(kStart + 12s));
  EXPECT_EQ(slow.Wait(), CloseRequest::kAnswerWait);
  EXPECT_EQ(slow.Check(kStart + 16s, false, false), Deadline::kNotDue);
  EXPECT_EQ(slow.Check(kStart + 17s, false, false), Deadline::kClose);

  CloseRequest never;
  never.Asked(kStart);
  EXPECT_EQ(never.Check(kStart + 30s, false, false), Deadline::kClose);
}

class CloseProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.hwnd = &window;
    host.webView = std::make_unique<FakeWebView>();
  }
  std::vector<unsigned> Deliver(unsigned message) {
    HostWindowProcedure(host, window, message, nullptr);
    std::vector<unsigned> posted;
    for (const auto& item : window.TakePosted()) posted.push_back(item.message);
    return posted;
  }

  FakeHostWindow window;
  SetupWebView host;
};

TEST_F(CloseProcedureTest, RequestBeforeThePageLoadedIsAskedAgainOnceItHas) {
  const std::vector<unsigned> ask{platform::kMsgExecuteScript, kMsgCloseDeadline};
  EXPECT_TRUE(Deliver(kMsgPageLoaded).empty());  // nothing held yet
  EXPECT_EQ(Deliver(platform::kMsgClose), ask);
  EXPECT_EQ(Deliver(kMsgPageLoaded), ask);
  EXPECT_TRUE(Deliver(kMsgCloseDeadline).empty());  // not due yet
  // doClose's answer while work runs: the next request is a new one, and it too is held.
  EXPECT_EQ(Deliver(platform::kMsgCloseAgain), std::vector<unsigned>{platform::kMsgClose});
  EXPECT_TRUE(Deliver(kMsgPageLoaded).empty());
  EXPECT_EQ(Deliver(platform::kMsgClose), ask);
  EXPECT_EQ(Deliver(kMsgPageLoaded), ask);
  Deliver(platform::kMsgHostDestroy);
  EXPECT_TRUE(Deliver(kMsgPageLoaded).empty());
}

}  // namespace
