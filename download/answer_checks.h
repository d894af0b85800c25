// What the direct transfer accepts from the server, decided in one place: the first answer
// (whole file, status, whether it may be split) and the answer to every part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class HttpRequest;
}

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

// The headers of an answer that the checks look at.
struct AnswerHeaders {
  uint32_t status = 0;
  std::optional<uint64_t> contentLength;
  std::optional<std::string> contentRange;
  std::optional<std::string> acceptRanges;
  std::optional<std::string> etag;
  std::optional<std::string> lastModified;
  std::optional<std::string> retryAfter;
};
AnswerHeaders HeadersOf(const platform::HttpRequest& answer);

// Which version of the file the first answer carried, by the validator its parts are asked
// for with (If-Range) and must come back with: the strong ETag, else Last-Modified (a weak
// ETag cannot name the bytes). None: no part can be told to be of the same file.
std::optional<std::string> PartValidator(const AnswerHeaders& first);

// The first answer to the whole-file request: 0 when its body is the file, else the error the
// download ends with (message says why).
uint32_t CheckWholeAnswer(const AnswerHeaders& answer, std::string& message);

// Why a first answer (the whole file, done bytes of it read) is not split; nullptr when it may be.
const char* WhyNotSplit(const AnswerHeaders& first, uint64_t total, uint64_t done, uint32_t connections);

// Milliseconds a Retry-After value of delta-seconds asks for, at most maxMs; none for the
// date form or a value that is no number.
std::optional<uint32_t> RetryAfterMs(std::string_view value, uint32_t maxMs);

// What the answer to a request for bytes [position, end) of a file of total bytes is.
struct PartAnswer {
  enum class Verdict {
    Good,     // a part of the same file starting at position; last is its final byte
    Changed,  // another version of the file (the validator differs or is missing)
    Refused,  // the server does not hand out this part as asked
    Busy,     // a passing refusal (overloaded, unavailable): worth asking again
  };
  Verdict verdict = Verdict::Refused;
  uint64_t last = 0;
  uint32_t error = 0;  // the code the download ends with should it end for this answer
  std::optional<uint32_t> retryAfterMs;
  std::string message;
};
PartAnswer CheckPartAnswer(const AnswerHeaders& answer, const std::string& range, uint64_t position, uint64_t end,
                           uint64_t total, const AnswerHeaders& first);
