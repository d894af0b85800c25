#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "diagnostics/teams_card.h"
#include "diagnostics/teams_post.h"
#include "diagnostics/teams_webhook.h"
#include "log_test_support.h"

TEST(TeamsCard, TitleRules) {
  const struct {
    const char* message;
    const char* title;
  } cases[] = {
      {R"({"action":"postToTeams"})", "no error description found"},
      {R"({"error":"disk full"})", "no error description found"},
      {R"({"error":null})", "no error description found"},
      {R"({"error":{}})", "Downloader encountered an issue"},
      {R"({"error":{"code":5}})", "Downloader encountered an issue"},
      {R"({"error":{"description":"Disk full"}})", "Disk full"},
      {R"({"error":{"description":""}})", ""},
      // A description of another type: the default title, and the report still goes out.
      {R"({"error":{"description":42}})", "Downloader encountered an issue"},
      {R"([1,2])", "no error description found"},
  };
  for (const auto& c : cases) EXPECT_EQ(TeamsCardTitle(Json::parse(c.message)), c.title) << c.message;
}

TEST(TeamsCard, BodyEscapesMarkupCharacters) {
  EXPECT_EQ(EscapeHtml("a&b<c>d &amp; \"q\""), "a&amp;b&lt;c&gt;d &amp;amp; \"q\"");
  const Json message = Json::parse(R"({"z":"<b>&","a":[1,{}],"action":"postToTeams","u":"Größe"})");
  EXPECT_EQ(TeamsCardText(message),
            "<pre><code>{\n"
            "    \"a\": [\n"
            "        1,\n"
            "        {}\n"
            "    ],\n"
            "    \"action\": \"postToTeams\",\n"
            "    \"u\": \"Größe\",\n"
            "    \"z\": \"&lt;b&gt;&amp;\"\n"
            "}</code></pre>");
}

TEST(TeamsCard, CompactCardInKeyOrder) {
  const Json message = Json::parse(R"({"error":{"description":"Oops <1>"},"callbackId":"c"})");
  EXPECT_EQ(TeamsCardBody(message),
            R"({"sections":[{"activityTitle":"Oops <1>","text":"<pre><code>{\n    \"callbackId\": \"c\",\n)"
            R"(    \"error\": {\n        \"description\": \"Oops &lt;1&gt;\"\n    }\n}</code></pre>"}],)"
            R"("summary":"Oops <1>"})");
}

namespace {

class TeamsWebhookTest : public ::testing::Test {
 protected:
  TeamsWebhook Resolve() {
    return ResolveTeamsWebhook([this](const std::string& name) -> std::optional<std::string> {
      const auto it = environment.find(name);
      if (it == environment.end()) return std::nullopt;
      return it->second;
    });
  }
  std::string SecretFile(const std::string& text, mode_t mode) {
    const std::string path = scratch.path() + "/hook" + std::to_string(++files);
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  }

  static constexpr char kUrl[] = "https://hooks.example.invalid:8443/webhookb2/abc@def/IncomingWebhook/0123/SIGNATURE";
  ScratchFolder scratch;
  std::map<std::string, std::string> environment;
  int files = 0;
};

}  // namespace

TEST_F(TeamsWebhookTest, NotConfiguredWithoutEitherSetting) {
  EXPECT_EQ(Resolve().state, TeamsWebhook::State::kNotConfigured);
  environment = {{"VRH_TEAMS_WEBHOOK_URL", "  "}, {"VRH_TEAMS_WEBHOOK_FILE", ""}};
  EXPECT_EQ(Resolve().state, TeamsWebhook::State::kNotConfigured);
}

TEST_F(TeamsWebhookTest, UrlSettingWinsAndIsSplit) {
  environment = {{"VRH_TEAMS_WEBHOOK_URL", kUrl}, {"VRH_TEAMS_WEBHOOK_FILE", "/no/such/file"}};
  const TeamsWebhook hook = Resolve();
  ASSERT_EQ(hook.state, TeamsWebhook::State::kReady);
  EXPECT_EQ(hook.host, "hooks.example.invalid");
  EXPECT_EQ(hook.port, 8443);
  EXPECT_EQ(hook.pathAndQuery, "/webhookb2/abc@def/IncomingWebhook/0123/SIGNATURE");
}

TEST_F(TeamsWebhookTest, OwnerOnlyFileIsRead) {
  environment["VRH_TEAMS_WEBHOOK_FILE"] = SecretFile(std::string(kUrl) + "\n", 0600);
  const TeamsWebhook hook = Resolve();
  ASSERT_EQ(hook.state, TeamsWebhook::State::kReady);
  EXPECT_EQ(hook.port, 8443);
}

TEST_F(TeamsWebhookTest, UnusableSettingsNeverNameTheUrl) {
  const std::vector<std::map<std::string, std::string>> settings = {
      {{"VRH_TEAMS_WEBHOOK_URL", "http://hooks.example.invalid/webhookb2/SIGNATURE"}},
      {{"VRH_TEAMS_WEBHOOK_URL", "ftp://hooks.example.invalid/webhookb2/SIGNATURE"}},
      {{"VRH_TEAMS_WEBHOOK_URL", "hooks.example.invalid/webhookb2/SIGNATURE"}},
      {{"VRH_TEAMS_WEBHOOK_URL", "https://user:SIGNATURE@hooks.example.invalid/"}},
#ifndef _WIN32  // permission bits; on Windows the file's access list decides (tests/windows)
      {{"VRH_TEAMS_WEBHOOK_FILE", SecretFile(kUrl, 0644)}},
      {{"VRH_TEAMS_WEBHOOK_FILE", SecretFile(kUrl, 0640)}},
#endif
      {{"VRH_TEAMS_WEBHOOK_FILE", SecretFile("\n", 0600)}},
      {{"VRH_TEAMS_WEBHOOK_FILE", SecretFile(std::string(5000, 'x'), 0600)}},
      {{"VRH_TEAMS_WEBHOOK_FILE", scratch.path()}},
      {{"VRH_TEAMS_WEBHOOK_FILE", scratch.path() + "/missing"}},
  };
  for (const auto& setting : settings) {
    environment = setting;
    const TeamsWebhook hook = Resolve();
    EXPECT_EQ(hook.state, TeamsWebhook::State::kUnusable) << setting.begin()->second;
    EXPECT_FALSE(hook.problem.empty());
    EXPECT_EQ(hook.problem.find("SIGNATURE"), std::string::npos) << hook.problem;
    EXPECT_EQ(hook.problem.find("hooks.example"), std::string::npos) << hook.problem;
  }
}

TEST(TeamsPost, WaitingIsBoundedWithinThirtySeconds) {
  const platform::HttpTimeouts timeouts = TeamsPostTimeouts();
  EXPECT_GT(timeouts.resolveMs, 0u);
  EXPECT_GT(timeouts.connectMs, 0u);
  EXPECT_GT(timeouts.receiveMs, 0u);
  EXPECT_LE(timeouts.resolveMs + timeouts.connectMs, 30000u);
  EXPECT_GT(timeouts.totalMs, 0u);
  EXPECT_LE(timeouts.totalMs, 30000u);
}
