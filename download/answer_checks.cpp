#include "download/answer_checks.h"

#include <algorithm>
#include <cstdint>

#include "base/result_codes.h"
#include "base/text.h"
#include "download/part_plan.h"
#include "platform/http_client.h"

namespace {

bool IsStrongEtag(const std::optional<std::string>& etag) {
  return etag && !etag->empty() && etag->rfind("W/", 0) != 0;
}

// Statuses that say "not now" rather than "not this": overloaded, unavailable, a gateway's
// passing failure, a request that took too long.
bool IsPassingStatus(uint32_t status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

}  // namespace

bool ParseContentRange(std::string_view value, ContentRange& range) {
  const std::string whole = TrimAsciiSpace(value);
  if (whole.size() < 6 || !EqualsIgnoreAsciiCase(whole.substr(0, 5), "bytes") ||
      (whole[5] != ' ' && whole[5] != '\t')) {
    return false;
  }
  const std::string span = TrimAsciiSpace(std::string_view(whole).substr(6));
  const std::string_view text = span;
  const size_t dash = text.find('-');
  const size_t slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return false;
  // A total past 64 bits saturates to UINT64_MAX: no file is that long. The last byte below it
  // then holds the other two below it too.
  return ParseDecimal(text.substr(0, dash), range.first) &&
         ParseDecimal(text.substr(dash + 1, slash - dash - 1), range.last) &&
         ParseDecimal(text.substr(slash + 1), range.total) && range.total != UINT64_MAX && range.first <= range.last &&
         range.last < range.total;
}

bool AcceptsByteRanges(std::string_view value) {
  while (!value.empty()) {
    const size_t comma = value.find(',');
    if (EqualsIgnoreAsciiCase(TrimAsciiSpace(value.substr(0, comma)), "bytes")) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

AnswerHeaders HeadersOf(const platform::HttpRequest& answer) {
  AnswerHeaders headers;
  headers.status = answer.StatusCode();
  headers.contentLength = answer.ContentLength();
  headers.contentRange = answer.ResponseHeader("Content-Range");
  headers.acceptRanges = answer.ResponseHeader("Accept-Ranges");
  headers.etag = answer.ResponseHeader("ETag");
  headers.lastModified = answer.ResponseHeader("Last-Modified");
  headers.retryAfter = answer.ResponseHeader("Retry-After");
  return headers;
}

std::optional<std::string> PartValidator(const AnswerHeaders& first) {
  if (IsStrongEtag(first.etag)) return first.etag;
  if (first.lastModified && !first.lastModified->empty()) return first.lastModified;
  return std::nullopt;
}

uint32_t CheckWholeAnswer(const AnswerHeaders& answer, std::string& message) {
  // An error status is no download: its body is never saved as the archive.
  if (answer.status == 407) {
    message = platform::kProxyAuthenticationMessage;
    return answer.status;
  }
  if (answer.status < 200 || answer.status > 299) {
    message = "The server answered with HTTP status " + std::to_string(answer.status);
    return answer.status != 0 ? answer.status : platform::kErrorInvalidServerResponse;
  }
  // The request asked for the whole file: a part of it is no download.
  if (answer.status == 206) {
    message = "The server answered with a part of the file (HTTP status 206)";
    return platform::kErrorInvalidServerResponse;
  }
  return 0;
}

const char* WhyNotSplit(const AnswerHeaders& first, uint64_t total, uint64_t done, uint32_t connections) {
  if (connections < 2) return "one connection";
  if (first.status != 200 || done != 0) return "not a whole-file answer";
  if (total < kRangedMinimumBytes) return "a small file";
  if (!first.acceptRanges || !AcceptsByteRanges(*first.acceptRanges)) return "no byte ranges offered";
  // Without a validator a part from another version of the file could not be told apart.
  if (!PartValidator(first)) return "no ETag or Last-Modified to ask the parts by";
  return nullptr;
}

std::optional<uint32_t> RetryAfterMs(std::string_view value, uint32_t maxMs) {
  uint64_t seconds = 0;
  // A value past 64 bits saturates to UINT64_MAX: no server means that.
  if (!ParseDecimal(TrimAsciiSpace(value), seconds) || seconds == UINT64_MAX) return std::nullopt;
  // Compared in seconds first, so that a large value cannot wrap round when counted in ms.
  if (seconds > maxMs / 1000) return maxMs;
  return static_cast<uint32_t>(std::min<uint64_t>(seconds * 1000, maxMs));
}

PartAnswer CheckPartAnswer(const AnswerHeaders& answer, const std::string& range, uint64_t position, uint64_t end,
                           uint64_t total, const AnswerHeaders& first) {
  PartAnswer result;
  const std::string asked = "The server answered the request for bytes " + range;
  // A 206 or a 200 carries a version of the file: it must be the first answer's. A server asked
  // with If-Range sends the whole file when its version differs.
  if (answer.status == 206 || answer.status == 200) {
    const bool sameVersion = IsStrongEtag(first.etag) ? answer.etag == first.etag
                             : first.lastModified     ? answer.lastModified == first.lastModified
                                                      : true;
    if (!sameVersion) {
      result.verdict = PartAnswer::Verdict::Changed;
      result.error = kResultFileChanged;
      result.message = "The file on the server changed during the download.";
      return result;
    }
  }
  if (answer.status == 206) {
    // Exactly the part asked for (or its front, from servers that cap parts).
    ContentRange parsed;
    if (!answer.contentRange || !ParseContentRange(*answer.contentRange, parsed) || parsed.first != position ||
        parsed.last >= end || parsed.total != total ||
        (answer.contentLength && *answer.contentLength != parsed.last - parsed.first + 1)) {
      result.error = platform::kErrorInvalidServerResponse;
      result.message = asked + " with the part \"" + answer.contentRange.value_or("") + "\"";
      return result;
    }
    result.verdict = PartAnswer::Verdict::Good;
    result.last = parsed.last;
    return result;
  }
  result.message = asked + " with HTTP status " + std::to_string(answer.status);
  result.error = answer.status >= 300 ? answer.status : platform::kErrorInvalidServerResponse;
  // The whole file of the same version in place of a part, or a passing refusal: the part
  // may well come right when asked again.
  if (answer.status == 200 || IsPassingStatus(answer.status)) {
    result.verdict = PartAnswer::Verdict::Busy;
    if (answer.retryAfter) result.retryAfterMs = RetryAfterMs(*answer.retryAfter, 30000);
  }
  return result;
}
