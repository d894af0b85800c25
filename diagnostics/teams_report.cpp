#include <string_view>

#include "bridge/emitters.h"
#include "diagnostics/diagnostics_actions.h"
#include "diagnostics/logger.h"
#include "diagnostics/teams_card.h"
#include "diagnostics/teams_post.h"
#include "diagnostics/teams_webhook.h"
#include "platform/system.h"

namespace {

void LogPostOutcome(const TeamsPostOutcome& outcome) {
  // Never the body: servers echo the request's path, which is the webhook's credential, in
  // any case and spread over any number of reads.
  if (outcome.answered) {
    Logger::Log(LogLevel::Debug, "Engine.Http",
                "Teams response: HTTP status " + std::to_string(outcome.status) + ", " +
                    std::to_string(outcome.response.size()) + " bytes of body read");
  }
  if (outcome.answered && outcome.status >= 200 && outcome.status < 300) {
    Logger::Log(LogLevel::Info, "engine", "Posted message to Teams webhook");
    return;
  }
  const std::string reason =
      outcome.answered ? "the server refused the report"
                       : HttpErrorReason(outcome.error.code) + " (error " + std::to_string(outcome.error.code) + ")";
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
  LogPostOutcome(SendTeamsCard(hook, body));
}

}  // namespace

void PostToTeams(const PageEmitters& emit, Json request) {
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
    emit.Complete(record);
  } catch (...) {
    // A callback id of another type gets no reply; nothing may leave a handler.
  }
}
