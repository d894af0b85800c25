// The direct transfer over several connections: once the first answer shows a large file
// that the server hands out in parts, the rest comes as "Range: bytes=a-b" requests over
// several connections, each part written at its place in the file. Parts are taken in file
// order, so the front of the file that has arrived whole keeps growing and is hashed while the
// rest arrives. A server that answers a part wrongly before any part has come right leaves
// the first answer to go on alone.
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
#include "platform/http_client.h"
#include "platform/writable_file.h"

namespace platform {
class BackgroundSha256;
}
class PartPrefetch;

inline constexpr uint32_t kDefaultDownloadConnections = 4;
inline constexpr uint32_t kMaxDownloadConnections = 16;
// Smaller files gain too little from more connections to be worth the extra requests.
inline constexpr uint64_t kRangedMinimumBytes = uint64_t{16} << 20;
// A server that answers the first request sooner (connecting and the TLS handshake included:
// two or three round trips) is under 10 ms away, where one connection's window (4 MiB and more)
// moves 400 MB/s and more, beyond nearly every user's link; more connections would only make
// the writes queue, the digest read the parts back and every connection pay its own handshake.
inline constexpr std::chrono::milliseconds kRangedMinimumAnswerWait{20};

// "bytes first-last/total" of a 206 answer.
struct ContentRange {
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t total = 0;
};
// False unless value is that form with first <= last < total (an unknown total, "*", is refused).
bool ParseContentRange(std::string_view value, ContentRange& range);

// True when an Accept-Ranges value lists "bytes".
bool AcceptsByteRanges(std::string_view value);

// The size of the next part when unclaimed bytes are left and inFlight bytes of parts already
// taken are still to come: an even share of all that is left, so the connections finish
// together with one request each where they can (every request costs a round trip with the
// connection idle), between 4 and 64 MiB, and the whole rest once a part would leave less
// than 4 MiB.
uint64_t NextPartBytes(uint64_t unclaimed, uint64_t inFlight, uint32_t connections);

// Where the part of connection slot starts when it is asked for before the first answer, so
// before the size is known: parts sized for a file of 64 MiB (16 MiB each for 4 connections,
// between 4 and 16 MiB), which makes one request each at that size; a larger file's further
// parts are the usual ones, and a smaller one's parts past its end are left unused.
uint64_t EarlyPartStart(uint32_t slot, uint32_t connections);

// Where a connection with nothing left to take starts on the back of another's part,
// [position, end) being what that part still lacks, reserved the end of the read under way and
// lag what the owner reads while a new request waits for its answer: the split lets both end
// together. end when the back would be under 4 MiB, too little to be worth a request.
uint64_t BackHalfStart(uint64_t position, uint64_t reserved, uint64_t end, uint64_t lag);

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

// Runs on the download worker after the first answer (status 200, length in
// record.todo); a near server (setup.answerWait) gets no parts. first is taken over unless the outcome is NotUsed or Alone, when it comes back
// positioned at record.done with the file written up to there by Write; digest (may be null)
// has been given exactly the bytes before record.done. Reports go to onProgress on this thread.
RangedResult FetchInRanges(const RangedSetup& setup, std::unique_ptr<platform::HttpRequest>& first,
                           platform::WritableFile& file, platform::BackgroundSha256* digest, ActionResult& record,
                           const ResultSink& onProgress);
