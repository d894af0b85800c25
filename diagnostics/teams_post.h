// One HTTPS POST of a report card to the webhook, with bounded waiting.
#pragma once

#include <cstdint>
#include <string>

#include "diagnostics/teams_webhook.h"
#include "platform/http_client.h"

struct TeamsPostOutcome {
  bool answered = false;  // the server sent a response
  uint32_t status = 0;    // its HTTP status
  ErrorValue error;       // the HTTP layer's error when it did not answer
  std::string response;   // the first block of the response body, up to its first zero byte
};

// The post blocks the UI thread: a dead network must not freeze the window for long.
platform::HttpTimeouts TeamsPostTimeouts();

TeamsPostOutcome SendTeamsCard(const TeamsWebhook& hook, const std::string& body);

// A short description of an HTTP-layer error, for the log.
std::string HttpErrorReason(uint32_t error);
