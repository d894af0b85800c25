#include "platform/linux/transfer_attempt.h"

#include <curl/curl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "base/text.h"
#include "platform/common/content_length.h"
#include "platform/http_errors.h"
#include "platform/linux/body_writer.h"
#include "platform/linux/curl_errors.h"
#include "platform/linux/curl_options.h"
#include "platform/linux/errno_codes.h"
#include "platform/linux/transfer_errors.h"

namespace platform {
namespace {

constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kConnectTimeoutSeconds = 60;
// A connection that moves no byte for this long counts as broken.
constexpr long kStallSeconds = 60;

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::unique_ptr<curl_slist, HeaderListDeleter> MakeHeaderList(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const auto& line : lines) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  }
  return std::unique_ptr<curl_slist, HeaderListDeleter>(list);
}

// "bytes first-last/total" with total possibly "*".
bool ParseContentRange(const std::string& value, uint64_t& first, uint64_t& total) {
  unsigned long long a = 0, b = 0, t = 0;
  char star = 0;
  if (std::sscanf(value.c_str(), "bytes %llu-%llu/%llu", &a, &b, &t) == 3) {
    first = a;
    total = t;
    return b >= a && t > b;
  }
  if (std::sscanf(value.c_str(), "bytes %llu-%llu/%c", &a, &b, &star) == 3 && star == '*') {
    first = a;
    total = kTransferSizeUnknown;
    return b >= a;
  }
  return false;
}

TransferError HttpStatusError(long status) { return {ErrorFromHttpStatus(status), DescribeHttpStatus(status)}; }

TransferError FileError(int error) {
  return {ErrorFromErrno(error),
          std::string("The downloaded data could not be written (") + std::strerror(error) + ")."};
}

// What happens to the bytes of the current response.
enum class BodyDecision { kUndecided, kWrite, kRestartFromZero, kRemoteChanged };

struct AttemptState {
  CURL* easy = nullptr;
  int fd = -1;
  BodyWriter* writer = nullptr;
  uint64_t offset = 0;
  RemoteFileIdentity* identity = nullptr;
  AttemptCounters* counters = nullptr;
  const std::atomic<bool>* abort = nullptr;
  const std::function<void()>* bodyStarts = nullptr;
  // Headers of the response being received (reset by each status line).
  std::string contentRange;
  std::string etag;
  std::string lastModified;
  std::optional<uint64_t> declaredLength;  // Content-Length as sent, whatever libcurl made of it
  bool chunked = false;
  bool conflictingLengths = false;
  long blockStatus = 0;
  // A redirect was answered: a scheme refused later is a failed redirect, not a bad URL.
  bool redirected = false;
  BodyDecision decision = BodyDecision::kUndecided;
  int writeErrno = 0;
  // The body ran past the size the response gave for the file.
  bool overran = false;
};

bool EmptyFile(AttemptState& s) {
  // Truncating a file to nothing, even one already empty, makes ext4 write the whole file back
  // when it is closed (its guard for files rewritten in place): an empty file is left alone.
  s.writer->Settle();  // a block that failed goes with the rest of the file
  const off_t size = lseek(s.fd, 0, SEEK_END);
  if (size < 0 || (size > 0 && ftruncate(s.fd, 0) != 0) || lseek(s.fd, 0, SEEK_SET) != 0) {
    s.writeErrno = errno;
    return false;
  }
  s.offset = 0;
  s.counters->transferred = 0;
  s.writer->Restart();
  return true;
}

bool SameIdentity(const RemoteFileIdentity& known, const std::string& etag,
                  const std::string& lastModified, uint64_t total) {
  if (!known.etag.empty() && !etag.empty() && known.etag != etag) return false;
  if (!known.lastModified.empty() && !lastModified.empty() && known.lastModified != lastModified) return false;
  if (known.size != kTransferSizeUnknown && total != kTransferSizeUnknown && known.size != total) return false;
  return true;
}

// Judges the final response once its headers are in: a full body starts the file over, a
// partial one must continue exactly where the file ends and describe the same remote file.
BodyDecision DecideBody(AttemptState& s) {
  long status = 0;
  curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status == 206) {
    uint64_t first = 0, total = kTransferSizeUnknown;
    if (s.offset == 0 || !ParseContentRange(s.contentRange, first, total) || first != s.offset) {
      return BodyDecision::kRestartFromZero;
    }
    if (!SameIdentity(*s.identity, s.etag, s.lastModified, total)) return BodyDecision::kRemoteChanged;
    if (total != kTransferSizeUnknown) s.identity->size = total;
    s.counters->total = s.identity->size;
    return BodyDecision::kWrite;
  }
  if (s.offset > 0 && !EmptyFile(s)) return BodyDecision::kWrite;  // the write reports it
  // A length past 64 bits stays a length (one short of the unknown mark): no body reaches it.
  const uint64_t length =
      s.chunked || !s.declaredLength ? kTransferSizeUnknown : std::min(*s.declaredLength, kTransferSizeUnknown - 1);
  s.identity->known = true;
  s.identity->etag = s.etag;
  s.identity->lastModified = s.lastModified;
  s.identity->size = length;
  s.counters->total = s.identity->size;
  return BodyDecision::kWrite;
}

bool StartBody(AttemptState& s) {
  if (s.decision == BodyDecision::kUndecided) {
    s.decision = DecideBody(s);
    if (s.decision == BodyDecision::kWrite && *s.bodyStarts) (*s.bodyStarts)();
  }
  return s.decision == BodyDecision::kWrite && s.writeErrno == 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& s = *static_cast<AttemptState*>(user);
  const size_t bytes = size * count;
  const std::string line(data, bytes);
  if (line.rfind("HTTP/", 0) == 0) {
    s.contentRange.clear();
    s.etag.clear();
    s.lastModified.clear();
    s.declaredLength.reset();
    s.chunked = s.conflictingLengths = false;
    const size_t space = line.find(' ');
    s.blockStatus = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
    return bytes;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return bytes;
  const std::string name = ToLowerAscii(TrimAsciiSpace(line.substr(0, colon)));
  const std::string value = TrimAsciiSpace(line.substr(colon + 1));
  if (name == "content-range") s.contentRange = value;
  else if (name == "etag") s.etag = value;
  else if (name == "last-modified") s.lastModified = value;
  else if (name == "transfer-encoding") s.chunked = true;
  else if (name == "location" && s.blockStatus >= 300 && s.blockStatus < 400) s.redirected = true;
  else if (name == "content-length") {
    if (!AddContentLength(value, s.declaredLength)) s.conflictingLengths = true;
  }
  return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& s = *static_cast<AttemptState*>(user);
  const size_t bytes = size * count;
  if (s.abort->load(std::memory_order_relaxed) || !StartBody(s)) return CURL_WRITEFUNC_ERROR;
  const uint64_t total = s.counters->total.load(std::memory_order_relaxed);
  if (total != kTransferSizeUnknown && bytes > total - s.counters->transferred.load(std::memory_order_relaxed)) {
    s.overran = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (const int error = s.writer->Append(data, bytes); error != 0) {
    s.writeErrno = error;
    return CURL_WRITEFUNC_ERROR;
  }
  s.counters->transferred.fetch_add(bytes, std::memory_order_relaxed);
  return bytes;
}

int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& s = *static_cast<AttemptState*>(user);
  return s.abort->load(std::memory_order_relaxed) ? 1 : 0;
}

enum class RequestEnd { kDone, kRestartFromZero };

// Runs easy inside multi until it ends or abort is set; the job wakes the poll when it sets
// abort, so a silent server cannot hold a cancel back.
CURLcode Perform(CURLM* multi, CURL* easy, const std::atomic<bool>& abort) {
  if (!multi) return curl_easy_perform(easy);
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  for (bool done = false; !done && !abort.load();) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    if (!done && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

// The WinHTTP code of a failed request, told apart as the direct transfer does: a refused
// scheme is the URL's fault only when the URL itself is not http or https.
uint32_t AttemptErrorCode(const AttemptRequest& request, const AttemptState& s, CURLcode code) {
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    if (s.redirected) return kErrorRedirectFailed;
    const bool httpUrl = EqualsIgnoreAsciiCase(request.url.substr(0, 7), "http://") ||
                         EqualsIgnoreAsciiCase(request.url.substr(0, 8), "https://");
    if (httpUrl) return kErrorInvalidServerResponse;  // the answer was not HTTP
  }
  // libcurl refuses a header line past its limit as if memory ran out.
  if (code == CURLE_OUT_OF_MEMORY && s.decision == BodyDecision::kUndecided) return kErrorHeaderSizeOverflow;
  return WinHttpErrorFromCurl(code);
}

RequestEnd RunOneRequest(const AttemptRequest& request, AttemptState& s, AttemptResult& result) {
  std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
  if (!easy) {
    result = {AttemptOutcome::kError, {HttpError(kErrorHttpInternal), "The transfer could not be set up."}};
    return RequestEnd::kDone;
  }
  s.easy = easy.get();
  s.decision = BodyDecision::kUndecided;
  s.redirected = false;
  const auto headers = MakeHeaderList(request.headerLines);
  char errorText[CURL_ERROR_SIZE] = {};
  const std::string range = std::to_string(s.offset) + "-";

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  ApplySafeTransferOptions(h);
  ApplyProxy(h, request.proxy);
  if (EqualsIgnoreAsciiCase(request.url.substr(0, 8), "https://")) KeepRedirectsSecure(h);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &s);
  if (s.offset > 0) curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());

  const CURLcode code = Perform(request.multi, h, *s.abort);
  // Gathered bytes reach the file whatever the outcome: a resume continues after them.
  if (s.decision == BodyDecision::kWrite && s.writeErrno == 0) s.writeErrno = s.writer->Flush();
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

  if (s.abort->load()) {
    result = {AttemptOutcome::kAborted, {}};
    return RequestEnd::kDone;
  }
  // A proxy that refused the tunnel: its status, as for plain http.
  if (const long refusal = code != CURLE_OK ? ProxyRefusalStatus(h) : 0; refusal != 0) {
    result = {AttemptOutcome::kError, HttpStatusError(refusal)};
    return RequestEnd::kDone;
  }
  if (code == CURLE_OK && s.conflictingLengths) {
    result = {AttemptOutcome::kError,
              {HttpError(kErrorInvalidServerResponse), "The server sent conflicting lengths for the file."}};
    return RequestEnd::kDone;
  }
  // A response without body bytes is judged here: an empty full body still empties the file.
  if (code == CURLE_OK && status < 300) StartBody(s);
  if (s.decision == BodyDecision::kRestartFromZero) return RequestEnd::kRestartFromZero;
  if (s.decision == BodyDecision::kRemoteChanged) {
    if (EmptyFile(s)) *s.identity = {};
    result = {AttemptOutcome::kError,
              {kTransferRemoteFileChanged, "The file on the server changed during the download."}};
    return RequestEnd::kDone;
  }
  if (s.writeErrno != 0) {
    result = {AttemptOutcome::kError, FileError(s.writeErrno)};
    return RequestEnd::kDone;
  }
  if (s.overran) {
    if (EmptyFile(s)) *s.identity = {};
    result = {AttemptOutcome::kError,
              {HttpError(kErrorInvalidServerResponse), "The server sent more bytes than the file has."}};
    return RequestEnd::kDone;
  }
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    if (status == 416 && s.offset > 0) {
      // The file already holds every byte when the range starts at its known end.
      if (s.identity->size == s.offset) {
        s.counters->total = s.offset;
        result = {AttemptOutcome::kFinished, {}};
        return RequestEnd::kDone;
      }
      return RequestEnd::kRestartFromZero;
    }
    result = {AttemptOutcome::kError, HttpStatusError(status)};
    return RequestEnd::kDone;
  }
  if (code != CURLE_OK) {
    const uint32_t winHttpError = AttemptErrorCode(request, s, code);
    TransferError error{HttpError(winHttpError, code), DescribeCurlFailure(winHttpError, code, errorText)};
    result = {IsTransientCurlFailure(code) ? AttemptOutcome::kTransientError : AttemptOutcome::kError, error};
    return RequestEnd::kDone;
  }
  if (status >= 300) {  // a redirect without a target, or a status this client does not follow
    result = {AttemptOutcome::kError, HttpStatusError(status)};
    return RequestEnd::kDone;
  }
  const uint64_t received = s.counters->transferred.load();
  // A partial response may end before the file does: what is missing is fetched on resume.
  if (const uint64_t total = s.counters->total.load(); total != kTransferSizeUnknown && received < total) {
    result = {AttemptOutcome::kTransientError,
              {HttpError(kErrorConnectionError),
               "The server sent " + std::to_string(received) + " of " + std::to_string(total) + " bytes of the file."}};
    return RequestEnd::kDone;
  }
  if (s.counters->total.load() == kTransferSizeUnknown) s.counters->total = received;
  if (s.identity->size == kTransferSizeUnknown) s.identity->size = received;
  result = {AttemptOutcome::kFinished, {}};
  return RequestEnd::kDone;
}

}  // namespace

std::vector<std::string> SplitHeaderBlock(const std::string& block) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find_first_of("\r\n", start);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0 && line.find('\0') == std::string::npos) {
      lines.push_back(std::move(line));
    }
    start = end + 1;
  }
  return lines;
}

AttemptResult RunTransferAttempt(const AttemptRequest& request, RemoteFileIdentity& identity,
                                 AttemptCounters& counters, const std::atomic<bool>& abort,
                                 const std::function<void()>& bodyStarts) {
  EnsureCurlInitialized();
  BodyWriter writer(request.fd, request.digest);
  AttemptState s;
  s.fd = request.fd;
  s.writer = &writer;
  s.identity = &identity;
  s.counters = &counters;
  s.abort = &abort;
  s.bodyStarts = &bodyStarts;

  const off_t size = lseek(request.fd, 0, SEEK_END);
  if (size < 0) return {AttemptOutcome::kError, FileError(errno)};
  s.offset = identity.known ? static_cast<uint64_t>(size) : 0;
  if (!identity.known && size > 0 && !EmptyFile(s)) return {AttemptOutcome::kError, FileError(s.writeErrno)};
  // A resume goes on with the digest of what the file holds so far.
  if (const int error = writer.CatchUp(s.offset); error != 0) return {AttemptOutcome::kError, FileError(error)};
  counters.transferred = s.offset;

  AttemptResult result;
  if (RunOneRequest(request, s, result) == RequestEnd::kDone) return result;
  // The server would not continue the file: fetch it whole, once.
  identity = {};
  if (!EmptyFile(s)) return {AttemptOutcome::kError, FileError(s.writeErrno)};
  if (RunOneRequest(request, s, result) == RequestEnd::kDone) return result;
  return {AttemptOutcome::kError,
          {HttpError(kErrorInvalidServerResponse), "The server returned an invalid partial response."}};
}

}  // namespace platform
