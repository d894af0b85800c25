/*
 * Finds the webhook setting, checks it and splits it into the parts the post needs. The state
 * tells the caller which case it has, and host, port and path are filled in only for kReady. The
 * problem texts are fixed, so neither the URL nor the file's content can reach a log through them.
 */
#include "diagnostics/teams_webhook.h"

#include "base/text.h"
#include "platform/http_client.h"
#include "platform/owner_only_file.h"

namespace {

constexpr size_t kMaxWebhookFileBytes = 4096;

TeamsWebhook Unusable(const std::string& problem) {
  TeamsWebhook hook;
  hook.state = TeamsWebhook::State::kUnusable;
  hook.problem = problem;
  return hook;
}

}  // namespace

TeamsWebhook ResolveTeamsWebhook(const EnvironmentLookup& environment) {
  std::string url = TrimAsciiSpace(environment("VRH_TEAMS_WEBHOOK_URL").value_or(""));
  // A URL setting of white space alone counts as unset and the file is tried. Any other value is
  // final: if it proves invalid below, there is no fallback to the file.
  if (url.empty()) {
    const std::string file = environment("VRH_TEAMS_WEBHOOK_FILE").value_or("");
    if (file.empty()) return TeamsWebhook{};
    std::string text;
    switch (platform::ReadOwnerOnlyFile(file, kMaxWebhookFileBytes, text)) {
      case platform::SecretFileStatus::kRead: break;
      case platform::SecretFileStatus::kUnreadable: return Unusable("the webhook file cannot be read");
      case platform::SecretFileStatus::kNotOwnerOnly:
        return Unusable("the webhook file must belong to this user and be readable by its owner only");
      case platform::SecretFileStatus::kTooLarge: return Unusable("the webhook file is too large");
    }
    // Trimming also removes the line feed that editors often put at the end of a file.
    url = TrimAsciiSpace(text);
    if (url.empty()) return Unusable("the webhook file is empty");
  }

  platform::UrlParts parts;
  if (platform::SplitUrl(url, parts) != 0) return Unusable("the webhook setting is not a valid URL");
  if (!parts.https) return Unusable("the webhook URL must use https");
  TeamsWebhook hook;
  hook.state = TeamsWebhook::State::kReady;
  hook.host = parts.host;
  hook.port = parts.port;
  hook.pathAndQuery = parts.pathAndQuery;
  return hook;
}
