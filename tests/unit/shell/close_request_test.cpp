#include "shell/close_request.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/folder_tree.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wait_for_workers.h"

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

// A page that has spoken since its document came can answer, and may be asking its user: it is
// never closed without its answer. Only a page that cannot answer falls back to the deadline.
TEST(CloseRequest, APageThatHasSpokenIsWaitedForUntilItCannotAnswer) {
  CloseRequest request;
  request.PageLoaded(kStart - 2s);
  request.Heard();
  ASSERT_TRUE(request.Asked(kStart));
  EXPECT_EQ(request.Check(kStart + 5s, false, false), Deadline::kLeaveToPage);
  EXPECT_EQ(request.Check(kStart + 3600s, false, false), Deadline::kNotDue);  // no deadline left
  EXPECT_TRUE(request.Pending());
  // Its web process ends: the held request is the fallback's again, from now.
  EXPECT_TRUE(request.PageLost(kStart + 3600s));
  EXPECT_EQ(request.Check(kStart + 3604s, false, false), Deadline::kNotDue);
  EXPECT_EQ(request.Check(kStart + 3605s, false, false), Deadline::kClose);

  // Each new document is judged by its own messages: a broken one that follows a good one
  // says nothing and is closed; the page spoken since the deadline was armed is waited for.
  CloseRequest navigated;
  navigated.PageLoaded(kStart - 2s);
  navigated.Heard();
  navigated.NewDocument();
  navigated.PageLoaded(kStart - 1s);
  navigated.Asked(kStart);
  EXPECT_EQ(navigated.Check(kStart + 5s, false, false), Deadline::kClose);
  CloseRequest late;
  late.PageLoaded(kStart - 1s);
  late.Asked(kStart);
  late.Heard();
  EXPECT_EQ(late.Check(kStart + 5s, false, false), Deadline::kLeaveToPage);

  // A failed load leaves nothing that could answer.
  CloseRequest failed;
  failed.Heard();
  EXPECT_FALSE(failed.PageLost(kStart - 1s));  // nothing held yet
  failed.PageLoaded(kStart - 1s);
  failed.Asked(kStart);
  EXPECT_EQ(failed.Check(kStart + 5s, false, false), Deadline::kClose);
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

// When the page cannot answer, the window's own close is the one doClose makes: running work
// is cancelled and the work folders cleaned up before the window goes.
TEST_F(CloseProcedureTest, TheFallbackRunsWhatDoCloseRunsBeforeTheWindowGoes) {
  ScratchFolder work("close");
  ASSERT_FALSE(work.path().empty());
  ASSERT_TRUE(platform::MakePrivateFolder(work / "sub").ok());
  host.workPaths.push_back(work.path());
  host.closeRequest.PageLoaded(CloseRequest::Clock::now() - 10s);
  host.closeRequest.Asked(CloseRequest::Clock::now() - 6s);  // its deadline has passed
  // The page cannot answer: the close cancels and cleans up, and the window goes only after.
  std::vector<unsigned> posted = Deliver(kMsgCloseDeadline);
  EXPECT_TRUE(host.closing);
  for (int i = 0; i < 500 && posted == std::vector<unsigned>{kMsgCloseDeadline}; ++i) {
    std::this_thread::sleep_for(10ms);
    posted = Deliver(kMsgCloseDeadline);
  }
  EXPECT_EQ(posted, std::vector<unsigned>{platform::kMsgHostDestroy});
  EXPECT_FALSE(platform::IsFolder(work.path()));
  WaitForWorkers(host.workers);

  // A page that has spoken is left to answer; once it is lost the fallback applies again.
  host.closing = false;
  host.closeRequest = CloseRequest();
  host.closeRequest.PageLoaded(CloseRequest::Clock::now() - 10s);
  host.closeRequest.Heard();
  host.closeRequest.Asked(CloseRequest::Clock::now() - 6s);
  EXPECT_TRUE(Deliver(kMsgCloseDeadline).empty());
  EXPECT_FALSE(host.closing);
  EXPECT_EQ(Deliver(kMsgPageLost), std::vector<unsigned>{kMsgCloseDeadline});
}

}  // namespace
