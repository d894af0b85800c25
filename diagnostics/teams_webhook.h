// Where error reports go: the chat webhook URL, a credential taken only from the run-time
// settings VRH_TEAMS_WEBHOOK_URL or the owner-only file named by VRH_TEAMS_WEBHOOK_FILE.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct TeamsWebhook {
  enum class State { kNotConfigured, kUnusable, kReady };
  State state = State::kNotConfigured;
  std::string problem;  // why an unusable setting is refused; never holds the URL
  std::string host;
  uint16_t port = 0;  // 0: the https default
  std::string pathAndQuery;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// The URL setting wins over the file setting; only https URLs are accepted.
TeamsWebhook ResolveTeamsWebhook(const EnvironmentLookup& environment);
