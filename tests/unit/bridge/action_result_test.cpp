/*
 * Follows a report from an ActionResult to the script the page runs: the record becomes JSON, the
 * JSON becomes Base64, and the Base64 is put between the quotes of a script template. PageEmitters
 * does all of this and posts the script to the host window, which is a fake here that records what
 * it was sent. The tests decode the payload again, so they check what the page would read.
 */
#include <gtest/gtest.h>

#include "base/base64.h"
#include "bridge/action_result.h"
#include "bridge/emitters.h"
#include "tests/support/fake_host_window.h"
#include "tests/support/payload.h"

namespace {

// Undoes the Base64 only and does not parse the JSON, so tests can compare the exact bytes, the
// key order and the way numbers are written.
std::string DecodedPayload(const ActionResult& record) { return Base64Decode(EncodeActionResult(record)); }

TEST(Base64, MatchesTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(Base64Encode(input), expected) << input;
}

TEST(EncodeActionResult, FreshRecordHasAllSevenMembersInKeyOrder) {
  ActionResult record;
  record.cbid = "7";
  EXPECT_EQ(DecodedPayload(record), R"({"cbid":"7","done":0,"jsp":"","message":"","name":"","result":0,"todo":0})");
}

TEST(EncodeActionResult, ResultIsUnsigned) {
  ActionResult record;
  // Both values have all their bits set, 32 here and 64 in the next line; passing through a signed
  // type would print them as -1.
  record.result = 4294967295u;
  record.done = 18446744073709551615ull;
  const std::string text = DecodedPayload(record);
  EXPECT_NE(text.find(R"("result":4294967295)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("done":18446744073709551615)"), std::string::npos) << text;
}

TEST(EncodeActionResult, NonAsciiTravelsAsUtf8Bytes) {
  ActionResult record;
  record.message = "caf\xC3\xA9";
  EXPECT_NE(DecodedPayload(record).find("\"message\":\"caf\xC3\xA9\""), std::string::npos);
}

TEST(EncodeActionResult, InvalidUtf8BecomesReplacementCharacter) {
  ActionResult record;
  record.message = "bad \xFF\xC3 end";
  record.name = "\x80";
  const std::string text = DecodedPayload(record);
  // Matches up to the first replacement character only, so the test does not fix how many of them
  // the two bad bytes give.
  EXPECT_NE(text.find("\"message\":\"bad \xEF\xBF\xBD"), std::string::npos) << text;
  EXPECT_TRUE(nlohmann::json::accept(text));
}

TEST(Scripts, ThePageSeesOneGuardedCallWithThePayloadInQuotes) {
  EXPECT_EQ(FormatScript(kProgressScriptTemplate, "eyJ9"),
            "window.onActionProgress && window.onActionProgress('eyJ9');");
  EXPECT_EQ(FormatScript(kCompleteScriptTemplate, "eyJ9"),
            "window.onActionComplete && window.onActionComplete('eyJ9');");
  // The close request is no template: the page's routine gets the two characters {}.
  EXPECT_EQ(std::string(kCloseRequestScript), "window.requestClose && window.requestClose('{}');");
}

TEST(Scripts, AnyMessageGivesAOneLineScriptWithAQuoteFreePayload) {
  ActionResult record;
  // Each of these characters would end or break a quoted script string if it were put in as it is.
  // Base64 has none of them, so the only quotes in the script are the two of the template.
  record.message = "quote ' double \" backslash \\ line\nbreak\r\ttab";
  const std::string script = FormatScript(kCompleteScriptTemplate, EncodeActionResult(record));
  EXPECT_EQ(script.find('\n'), std::string::npos);
  EXPECT_EQ(script.find('\\'), std::string::npos);
  EXPECT_EQ(std::count(script.begin(), script.end(), '\''), 2);
  EXPECT_EQ(DecodeScriptRecord(script)["message"], record.message);
}

TEST(Emitters, CompletionShowsAHiddenWindowAndProgressDoesNot) {
  FakeHostWindow window;
  const PageEmitters emit(&window);
  window.visible_ = false;
  ActionResult record;
  record.cbid = "p";

  emit.Progress(record);
  EXPECT_FALSE(window.IsVisible());
  emit.Complete(record);
  EXPECT_TRUE(window.IsVisible());
  emit.Complete(record);
  // The second completion finds the window already visible, so the count stays at 1.
  EXPECT_EQ(window.showCalls_, 1);

  const auto posted = window.Posted();
  ASSERT_EQ(posted.size(), 3u);
  for (const auto& message : posted) {
    EXPECT_EQ(message.message, platform::kMsgExecuteScript);
    EXPECT_TRUE(message.hadScript);
  }
  EXPECT_EQ(posted[0].script.rfind("window.onActionProgress && window.onActionProgress('", 0), 0u);
  EXPECT_EQ(posted[1].script.rfind("window.onActionComplete && window.onActionComplete('", 0), 0u);
  EXPECT_EQ(DecodeScriptRecord(posted[1].script)["cbid"], "p");
}

TEST(Emitters, ReportsBeforeTheWindowExistsAreDroppedNotHeld) {
  FakeHostWindow window;
  ActionResult early;
  early.cbid = "early";
  // Built without a window: both calls have to return without using one.
  const PageEmitters noWindow;
  noWindow.Progress(early);
  noWindow.Complete(early);
  ActionResult late;
  late.cbid = "late";
  PageEmitters(&window).Complete(late);
  const auto scripts = window.Scripts();
  // Exactly one script shows that the early reports were not kept and sent along with the later
  // one.
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(DecodeScriptRecord(scripts[0])["cbid"], "late");
}

}  // namespace
