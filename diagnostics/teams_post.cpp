#include "diagnostics/teams_post.h"

#include <cstring>
#include <vector>

namespace {

constexpr char kUserAgent[] = "MyApp/1.0";
constexpr char kContentType[] = "Content-Type: application/json\r\n";

}  // namespace

// All values are in milliseconds. The four step limits add up to 45 seconds, so the total of 30
// seconds is the tighter bound when several steps are slow.
platform::HttpTimeouts TeamsPostTimeouts() {
  platform::HttpTimeouts timeouts;
  timeouts.resolveMs = 5000;
  timeouts.connectMs = 10000;
  timeouts.sendMs = 15000;
  timeouts.receiveMs = 15000;
  timeouts.totalMs = 30000;
  return timeouts;
}

TeamsPostOutcome SendTeamsCard(const TeamsWebhook& hook, const std::string& body) {
  TeamsPostOutcome outcome;
  // The report takes the system's proxy: on a network that reaches the internet only through
  // one, it still arrives.
  auto session = platform::OpenHttpSession(kUserAgent, outcome.error, platform::HttpProxy::kSystem);
  if (!session) return outcome;
  auto connection = session->Connect(hook.host, hook.port, outcome.error);
  if (!connection) return outcome;
  auto request = connection->OpenRequest("POST", hook.pathAndQuery, /*secure=*/true, outcome.error);
  if (!request) return outcome;

  request->SetTimeouts(TeamsPostTimeouts());
  // A redirect could carry the report elsewhere, even to plain http: it counts as the answer.
  request->SetFollowRedirects(false);
  if (!(outcome.error = request->AddHeaders(kContentType)).ok()) return outcome;
  if (!(outcome.error = request->Send(body)).ok()) return outcome;
  if (!(outcome.error = request->ReceiveResponse()).ok()) return outcome;
  outcome.answered = true;
  outcome.status = request->StatusCode();

  // Only the first block that is ready is read; the rest of the answer does not matter.
  size_t available = 0;
  if (request->QueryDataAvailable(available).ok() && available > 0) {
    std::vector<char> buffer(available + 1, '\0');
    size_t read = 0;
    if (request->ReadData(buffer.data(), available, read).ok()) {
      outcome.response.assign(buffer.data(), strnlen(buffer.data(), read));
    }
  }
  return outcome;
}

std::string HttpErrorReason(uint32_t error) {
  switch (error) {
    case platform::kErrorHttpTimeout: return "the request timed out";
    case platform::kErrorNameNotResolved: return "the host name could not be resolved";
    case platform::kErrorCannotConnect: return "no connection could be made";
    case platform::kErrorConnectionError: return "the connection failed";
    case platform::kErrorInvalidServerResponse: return "the server's response was invalid";
    case platform::kErrorSecureFailure:
    case platform::kErrorSecureChannel:
      return "the secure connection failed";
    case platform::kErrorInvalidUrl: return "the webhook URL is invalid";
    case platform::kErrorNotEnoughMemory: return "not enough memory";
    default: return "the request failed";
  }
}
