/*
 * Checks what is reported about web messages that cannot be used, at two levels. The first test
 * brings up a host with a fake view, pushes malformed requests into the view's handler and
 * compares the newest log entry after each. The second calls the rate limiter directly with
 * made-up times, so it neither sleeps nor depends on the clock.
 */
#include "shell/ignored_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diagnostics/logger.h"
#include "shell/setup_web_view.h"
#include "shell/web_view_host.h"
#include "tests/support/fake_host_window.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;

TEST(IgnoredRequests, EachIsOneWarningSayingWhyAndTheRestOfAFloodIsCounted) {
  const ScratchFolder folder("ignored");
  ASSERT_FALSE(folder.path().empty());
  ASSERT_TRUE(Logger::Initialize(folder.path(), "IgnoredRequestsTest"));
  FakeHostWindow window;
  SetupWebView host;
  host.hwnd = &window;
  auto view = std::make_unique<FakeWebView>();
  FakeWebView* fake = view.get();
  ASSERT_EQ(OnWebViewControllerCompleted(host, 0, std::move(view)), 0);

  // The 600 array levels inside the object exceed the limit of 512, and the brackets balance, so
  // only the depth can be the reason given.
  const std::string nested = R"({"action":"doCancel","x":)" + std::string(600, '[') + std::string(600, ']') + "}";
  const struct {
    std::string request;
    const char* reason;
  } cases[] = {
      {R"({"action":"doCancel","callbackId":7})", "its \"callbackId\" is not a string"},
      {R"({"action":"doCancel","callbackId":"\ud800"})", "it is not valid JSON text"},
      {nested, "it nests deeper than 512 levels"},
      {R"(["doCancel"])", "it is not a JSON object"},
      {R"({"action":1})", "its \"action\" is not a string"},
  };
  // These five cases are as many lines as IgnoredRequestWarnings grants within a second; a sixth
  // could be counted instead of logged.
  for (const auto& c : cases) {
    fake->handler_({c.request, PageOrigin(), true});
    const auto entries = Logger::GetRecentEntries(1, true);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, "WARN");
    EXPECT_EQ(entries[0].message, "Ignored a web message of " + std::to_string(c.request.size()) + " bytes: " +
                                      c.reason);
  }
  // Requests that are answered, and unknown actions, say nothing.
  fake->handler_({R"({"action":"doCancel","callbackId":"ok"})", PageOrigin(), true});
  fake->handler_({R"({"action":"doNothing"})", PageOrigin(), true});
  EXPECT_EQ(Logger::GetRecentEntries(1, true)[0].message.rfind("Ignored a web message of ", 0), 0u);
  // The single post is the answer to callback id "ok".
  EXPECT_EQ(window.TakePosted().size(), 1u);
}

TEST(IgnoredRequests, AtMostFiveLinesASecond) {
  IgnoredRequestWarnings warnings;
  const auto start = std::chrono::steady_clock::time_point(100s);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(warnings.Line("why", 3, start + i * 100ms)) << i;
  // The lines at 0 to 400 ms used up the allowance, so this call and the next return nothing and
  // are counted.
  EXPECT_FALSE(warnings.Line("why", 3, start + 900ms));
  EXPECT_FALSE(warnings.Line("why", 3, start + 999ms));
  // Exactly one second after the first line is late enough. This line reports the two held back,
  // and the next one shows that the count restarts.
  EXPECT_EQ(warnings.Line("why", 3, start + 1s), "Ignored a web message of 3 bytes: why (2 more since the last line, not logged)");
  EXPECT_EQ(warnings.Line("why", 3, start + 1100ms), "Ignored a web message of 3 bytes: why");
}

}  // namespace
