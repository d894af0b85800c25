#include <string_view>

#include "bridge/emitters.h"
#include "diagnostics/diagnostics_actions.h"
#include "diagnostics/logger.h"
#include "diagnostics/teams_card.h"
#include "diagnostics/teams_post.h"
#include "diagnostics/teams_webhook.h"
#include "platform/system.h"

namespace {

// Servers often name the request in an error page; the webhook's path and query are a
// credential, so they are cut out of the answer before it is logged.
std::string WithoutWebhookPath(std::string text, const TeamsWebhook& hook) {
  static constexpr std::string_view kMarker = "[webhook path]";
  const std::string& full = hook.pathAndQuery;
  const size_t question = full.find('?');
  const std::string path = full.substr(0, question);
  const std::string query = question == std::string::npos ? std::string() : full.substr(question + 1);
  for (const std::string& secret : {full, path, query}) {
    if (secret.size() <= 1) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMarker.size())) {
      text.replace(at, secret.size(), kMarker);
    }
  }
  return text;
}

void LogPostOutcome(const TeamsPostOutcome& outcome, const TeamsWebhook& hook) {
  if (!outcome.response.empty()) {
    Logger::Log(LogLevel::Debug, "Engine.Http", "Teams response: " + WithoutWebhookPath(outcome.response, hook));
  }
  if (outcome.answered && outcome.status >= 200 && outcome.status < 300) {
    Logger::Log(LogLevel::Info, "engine", "Posted message to Teams webhook");
    return;
  }
  const std::string reason = outcome.answered ? "the server refused the report"
                                              : HttpErrorReason(outcome.error) + " (error " +
                                                    std::to_string(outcome.error) + ")";
  Logger::Log(LogLevel::Warn, "Engine.Http",
              "Teams webhook post failed: " + reason + ", HTTP status " + std::to_string(outcome.status));
}

void PostTeamsCard(const Json& message) {
  const TeamsWebhook hook = ResolveTeamsWebhook([](const std::string& name) { return platform::GetEnv(name); });
  if (hook.state == TeamsWebhook::State::kNotConfigured) {
    Logger::Log(LogLevel::Info, "engine",
                "Teams error reporting is not configured (VRH_TEAMS_WEBHOOK_URL or VRH_TEAMS_WEBHOOK_FILE); "
                "report not sent");
    return;
  }
  if (hook.state == TeamsWebhook::State::kUnusable) {
    Logger::Log(LogLevel::Warn, "engine", "Teams error reporting setting refused: " + hook.problem + "; report not sent");
    return;
  }
  const std::string body = TeamsCardBody(message);
  try {
    Logger::Log(LogLevel::Debug, "Engine.Http", "Teams request body: " + body);
  } catch (...) {
    // The report matters more than its debug line.
  }
  LogPostOutcome(SendTeamsCard(hook, body), hook);
}

}  // namespace

void PostToTeams(Json request) {
  try {
    PostTeamsCard(request);
  } catch (...) {
    try {
      Logger::Log(LogLevel::Warn, "Engine.Http", "Teams webhook post failed: the report could not be built");
    } catch (...) {
    }
  }
  try {
    const std::string callbackId = StringMember(request, "callbackId");
    if (callbackId.empty()) return;
    ActionResult record;
    record.cbid = callbackId;
    SendActionComplete(record);
  } catch (...) {
    // A callback id of another type gets no reply; nothing may leave a handler.
  }
}
