// The direct transfer over several connections: once the first answer shows a large file
// that the server hands out in parts, the rest comes as "Range: bytes=a-b" requests over
// several connections, each part written at its place in the file. Parts are taken in file
// order, so the front of the file that has arrived whole keeps growing and is hashed while the
// rest arrives. A server that answers a part wrongly before any part has come right leaves
// the first answer to go on alone. Parts are asked for with the first answer's validator
// (If-Range) and must come back with it. The plan of the parts is part_plan.h; the checks of
// every answer are answer_checks.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/action_result.h"
#include "bridge/emitters.h"
#include "download/answer_checks.h"
#include "download/part_plan.h"
#include "platform/http_client.h"
#include "platform/writable_file.h"

namespace platform {
class BackgroundSha256;
}
class BusyHosts;
class PartPrefetch;

inline constexpr uint32_t kDefaultDownloadConnections = 4;
inline constexpr uint32_t kMaxDownloadConnections = 16;
// A server that answers the first request sooner (connecting and the TLS handshake included:
// two or three round trips) is under 10 ms away and gets no parts; one that answers later may
// still be near (a busy machine answers late), so its first answer's pace decides.
inline constexpr std::chrono::milliseconds kRangedMinimumAnswerWait{20};
// One connection that moves this much is enough: a window of 4 MiB moves it from a server under
// 10 ms away, beyond nearly every user's link; more connections would only make the writes
// queue, the digest read the parts back and every connection pay its own handshake.
inline constexpr double kOneConnectionBytesPerSecond = 400e6;

// Whether one connection is enough, by the first answer's own pace: bytes of its body that
// came within elapsed after its first block, answerWait being how long its headers took (the
// pace is looked at over half of that, 10 to 50 ms, so at least a round trip's worth of a far
// server's window). None while it cannot tell yet.
std::optional<bool> OneConnectionSuffices(uint64_t bytes, std::chrono::steady_clock::duration elapsed,
                                          std::chrono::steady_clock::duration answerWait);

// Everything the connections need to repeat the first request for a part of the file.
struct RangedSetup {
  platform::HttpSession* session = nullptr;
  platform::HttpConnection* connection = nullptr;  // the first request's; used by the first connection
  std::string host;
  uint16_t port = 0;
  std::string pathAndQuery;
  bool https = false;
  std::string headers;
  platform::HttpTimeouts timeouts;
  uint32_t connections = kDefaultDownloadConnections;
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(uint32_t ms, const std::atomic<bool>& cancel)> sleep;
  std::string destinationPath;  // for messages
  // From sending the first request to its answer (connecting included): how far the server is.
  std::chrono::steady_clock::duration answerWait{};
  // The parts asked for while the first answer was awaited (null: none).
  PartPrefetch* prefetch = nullptr;
  // Where a part answered "too busy" is noted (null: nowhere).
  BusyHosts* busyHosts = nullptr;
};

enum class RangedOutcome {
  NotUsed,    // the first answer offers no parts (or no connection could start): read it alone
  Alone,      // the server answered a part wrongly: the first answer goes on from record.done
  Complete,   // every byte is in the file and every byte was handed to the digest
  Cancelled,  // the cancel flag was set
  Failed,     // error and message say why; nothing of the file is usable
};

struct RangedResult {
  RangedOutcome outcome = RangedOutcome::NotUsed;
  uint32_t error = 0;
  std::string message;
  std::optional<std::chrono::steady_clock::time_point> firstByte;
};

// Runs on the download worker after the first answer (status 200, length in record.todo); a
// near server (setup.answerWait, then the first answer's pace) gets no parts. first is taken
// over unless the outcome is NotUsed or Alone, when it comes back
// positioned at record.done with the file written up to there by Write; digest (may be null)
// has been given exactly the bytes before record.done. Reports go to onProgress on this thread.
RangedResult FetchInRanges(const RangedSetup& setup, std::unique_ptr<platform::HttpRequest>& first,
                           platform::WritableFile& file, platform::BackgroundSha256* digest, ActionResult& record,
                           const ResultSink& onProgress);
