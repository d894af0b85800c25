/*
 * Feeds JSON texts to HandleWebMessage and checks which handler ran and what it was given. The
 * fixture's handlers append to one list, calls, and a test empties it with Take after the messages
 * it wants to judge. Input that can't be routed must leave the list empty, and an exception from a
 * handler must not reach the caller.
 */
#include "bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A routing table whose handlers only record what reached them.
class DispatcherTest : public ::testing::Test {
 protected:
  struct Call {
    std::string route;
    Json request;
    std::string callbackId;
  };

  // The label, not the action, is recorded, so rows whose actions differ only in case can be told
  // apart.
  Route Recording(const char* action, std::string label) {
    return {action, [this, label](Json request, const std::string& callbackId) {
              calls.push_back({label, std::move(request), callbackId});
            }};
  }

  // Leaves calls empty, so the next check sees only what arrived since this one.
  std::vector<Call> Take() { return std::exchange(calls, {}); }

  std::vector<Call> calls;
  // The second row matches the same names as the first and so must never run.
  RoutingTable routes = {Recording("doCancel", "cancel"), Recording("DOCANCEL", "second cancel"),
                         Recording("doUnZip", "unzip")};
};

TEST_F(DispatcherTest, ActionNamesMatchIgnoringAsciiCaseOnlyAndTheFirstRowWins) {
  const std::pair<const char*, bool> cases[] = {
      {"doCancel", true}, {"DOCANCEL", true}, {"docancel", true}, {"DoCaNcEl", true},
      {"doCancel ", false}, {" doCancel", false}, {"doCancelX", false}, {"", false},
      {"do\xC3\x87" "ancel", false},  // only ASCII letters fold
  };
  for (const auto& [action, routed] : cases) {
    // dump throws on invalid UTF-8, so even the names that shouldn't match have to be well-formed
    // text.
    HandleWebMessage(routes, Json{{"action", action}, {"callbackId", "c"}}.dump());
    const auto taken = Take();
    // ASSERT ends the test here on a wrong count, before taken[0] could read an empty list.
    ASSERT_EQ(taken.size(), routed ? 1u : 0u) << '"' << action << '"';
    if (routed) {
      EXPECT_EQ(taken[0].route, "cancel");
    }
  }
}

TEST_F(DispatcherTest, HandlersGetTheWholeRequestAndItsCallbackId) {
  HandleWebMessage(routes, R"({"action":"doUnZip","callbackId":"7","download":{"des":"/a.zip"}})");
  HandleWebMessage(routes, R"({"action":"doUnZip"})");
  const auto taken = Take();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].callbackId, "7");
  EXPECT_EQ(taken[0].request["download"]["des"], "/a.zip");
  EXPECT_EQ(taken[0].request["action"], "doUnZip");
  // A missing callbackId is accepted and arrives as an empty string, unlike one of the wrong type,
  // which makes the request malformed.
  EXPECT_EQ(taken[1].callbackId, "");
}

TEST_F(DispatcherTest, MalformedRequestsAreIgnoredAndTheNextIsRouted) {
  // Texts that don't parse, JSON that is no object, members of the wrong type, bytes that aren't
  // UTF-8, and a name of a million letters that matches no row.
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
      std::string(R"({"action":")") + std::string(1 << 20, 'a') + R"("})",
  };
  for (const auto& text : malformed) {
    HandleWebMessage(routes, text);
    EXPECT_TRUE(Take().empty()) << text.substr(0, 80);
  }
  // Shows that the bad input before it left nothing behind that stops a good request.
  HandleWebMessage(routes, R"({"action":"doCancel","callbackId":"ok"})");
  const auto taken = Take();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].callbackId, "ok");
}

TEST_F(DispatcherTest, DeeplyNestedRequestsAreIgnoredBeforeAnyHandlerCopiesThem) {
  // The outer object is one level itself, hence depth - 1 arrays: nested(512) has 511 of them.
  const auto nested = [](size_t depth) {
    return R"({"action":"doCancel","callbackId":"n","x":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  // 512 levels are the most that is accepted; one more and the request is dropped.
  HandleWebMessage(routes, nested(512));
  EXPECT_EQ(Take().size(), 1u);
  HandleWebMessage(routes, nested(513));
  EXPECT_TRUE(Take().empty());
  // Brackets inside strings do not count.
  HandleWebMessage(routes, R"({"action":"doCancel","callbackId":")" + std::string(5000, '[') + R"(\""})");
  EXPECT_EQ(Take().size(), 1u);
}

TEST_F(DispatcherTest, AHandlersExceptionStaysInside) {
  // One handler throws a standard exception; the other gets the JSON library's own, as at() throws
  // for a missing key.
  const RoutingTable throwing = {
      {"doCancel", [](Json, const std::string&) { throw std::runtime_error("handler failed"); }},
      {"doUnZip", [](Json request, const std::string&) { (void)request.at("missing").get<std::string>(); }},
  };
  EXPECT_NO_THROW(HandleWebMessage(throwing, R"({"action":"doCancel"})"));
  EXPECT_NO_THROW(HandleWebMessage(throwing, R"({"action":"doUnZip"})"));
}

}  // namespace
