// The HTTP client layer on libcurl. Each request owns one easy handle inside a private multi
// handle, so the transfer advances only inside the calls of the request: the body is pulled
// by the reader, and the write callback pauses the transfer once the read-ahead buffer is
// full, which bounds memory whatever the size of the body.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/common/content_length.h"
#include "platform/common/http_request_checks.h"
#include "platform/header_lines.h"
#include "platform/http_client.h"
#include "platform/linux/curl_errors.h"
#include "platform/linux/curl_options.h"

namespace platform {

namespace {

constexpr long kReceiveChunkBytes = 131072;
constexpr int kPollMs = 1000;
// How often a request that can be cancelled looks at its flag while it waits.
constexpr int kCancelPollMs = 100;
// A slow link still reports what it has after this long, without waiting for a full block.
constexpr auto kReadAheadWait = std::chrono::milliseconds(250);

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string LowerName(std::string_view line) { return ToLowerAscii(TrimAsciiSpace(line.substr(0, line.find(':')))); }

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// Handles of finished requests, kept for the next request to the same server: the multi
// handle holds the open network connection, the easy handle its TLS session.
class HandlePool {
 public:
  static constexpr size_t kMaxIdle = 16;

  bool Take(EasyHandle& easy, MultiHandle& multi) {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return false;
    easy = std::move(idle_.back().first);
    multi = std::move(idle_.back().second);
    idle_.pop_back();
    curl_easy_reset(easy.get());
    return true;
  }

  void Give(EasyHandle easy, MultiHandle multi) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.emplace_back(std::move(easy), std::move(multi));
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<EasyHandle, MultiHandle>> idle_;
};

class CurlRequest final : public HttpRequest {
 public:
  CurlRequest(std::string url, std::string method, std::string userAgent, ProxySetting proxy,
              std::shared_ptr<HandlePool> pool)
      : url_(std::move(url)),
        method_(std::move(method)),
        userAgent_(std::move(userAgent)),
        proxy_(std::move(proxy)),
        pool_(std::move(pool)) {}

  ~CurlRequest() override {
    if (attached_) curl_multi_remove_handle(multi_.get(), easy_.get());
    // Only a transfer that ended by itself leaves a connection worth keeping.
    if (pool_ && easy_ && multi_ && finished_ && finishCode_ == CURLE_OK) pool_->Give(std::move(easy_), std::move(multi_));
  }

  ErrorValue Open() {
    if (pool_ && pool_->Take(easy_, multi_)) return {};
    easy_.reset(curl_easy_init());
    multi_.reset(curl_multi_init());
    if (!easy_ || !multi_) return HttpError(kErrorNotEnoughMemory);
    return {};
  }

  void SetTimeouts(const HttpTimeouts& timeouts) override { timeouts_ = timeouts; }
  void SetFollowRedirects(bool follow) override { followRedirects_ = follow; }
  void SetCancelFlag(const std::atomic<bool>* cancel) override { cancel_ = cancel; }

  ErrorValue AddHeaders(std::string_view headerLines) override {
    std::vector<std::string> lines;
    if (!SplitHeaderLines(headerLines, lines)) return HttpError(kErrorInvalidHeader);
    for (const std::string& line : lines) {
      const std::string name = LowerName(line);
      auto same = std::find_if(headers_.begin(), headers_.end(), [&](const auto& h) { return h.first == name; });
      if (same != headers_.end()) {
        same->second = std::string(line);
      } else {
        headers_.emplace_back(name, std::string(line));
      }
    }
    return {};
  }

  ErrorValue Send(std::string_view body) override {
    ResetTransfer();
    if (const ErrorValue error = Configure(body); !error.ok()) return error;
    if (const CURLMcode added = curl_multi_add_handle(multi_.get(), easy_.get()); added != CURLM_OK) {
      return HttpError(kErrorHttpInternal, added);
    }
    attached_ = true;
    sendStarted_ = true;
    Pump([this] { return connected_ || headersDone_ || bodyStarted_; });
    if (connected_ || headersDone_ || bodyStarted_) return {};
    // A proxy that refused the tunnel answered: ReceiveResponse reports its status.
    if (finished_ && ProxyRefusalStatus(easy_.get()) != 0) return {};
    return FinishedError();
  }

  ErrorValue ReceiveResponse() override {
    if (!sendStarted_) return HttpError(kErrorIncorrectHandleState);
    Pump([this] { return headersDone_; });
    if (!headersDone_) {
      if (finished_ && finishCode_ == CURLE_OK) {
        headersDone_ = true;
      } else if (const long refusal = finished_ ? ProxyRefusalStatus(easy_.get()) : 0; refusal != 0) {
        // The proxy's refusal of the tunnel reads as its response, as it does for plain http.
        proxyRefused_ = true;
        status_ = static_cast<uint32_t>(refusal);
        contentLength_ = 0;
        responseReceived_ = true;
        return {};
      } else {
        // A refused scheme after a redirect is a failed redirect, not a bad URL of the caller.
        if (finishCode_ != CURLE_UNSUPPORTED_PROTOCOL) return FinishedError();
        return HttpError(redirected_ ? kErrorRedirectFailed : kErrorInvalidServerResponse, finishCode_);
      }
    }
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    status_ = static_cast<uint32_t>(status);
    if (conflictingLengths_) return HttpError(kErrorInvalidServerResponse);
    // The header's own value: libcurl forgets lengths it cannot hold, and chunked bodies have none.
    if (!chunked_) contentLength_ = declaredLength_;
    responseReceived_ = true;
    return {};
  }

  uint32_t StatusCode() const override { return status_; }

  std::optional<std::string> ResponseHeader(std::string_view name) const override {
    if (!responseReceived_) return std::nullopt;
    const std::string lower = ToLowerAscii(name);
    for (const auto& [headerName, value] : responseHeaders_) {
      if (headerName == lower) return value;
    }
    return std::nullopt;
  }
  std::optional<uint64_t> ContentLength() const override { return contentLength_; }

  ErrorValue QueryDataAvailable(size_t& available) override {
    available = 0;
    if (!responseReceived_) return HttpError(kErrorIncorrectHandleState);
    const auto deadline = std::chrono::steady_clock::now() + kReadAheadWait;
    FillBuffer([this, deadline] {
      return Buffered() >= kHttpReadAheadBytes || (Buffered() > 0 && std::chrono::steady_clock::now() >= deadline);
    });
    if (Buffered() > 0) {
      available = std::min(Buffered(), kHttpReadAheadBytes);
      return {};
    }
    return FinishedError();
  }

  ErrorValue ReadData(void* buffer, size_t size, size_t& read) override {
    read = 0;
    if (!responseReceived_) return HttpError(kErrorIncorrectHandleState);
    if (size == 0) return {};
    if (Buffered() == 0) FillBuffer([this] { return Buffered() > 0; });
    if (Buffered() == 0) return FinishedError();
    read = std::min(size, Buffered());
    std::memcpy(buffer, buffer_.get() + readPos_, read);
    readPos_ += read;
    if (readPos_ == writePos_) readPos_ = writePos_ = 0;
    return {};
  }

  // The body goes straight from libcurl's receive buffer into the caller's: what is held
  // back first, then the chunks that arrive while this call waits.
  ErrorValue ReadBlock(void* buffer, size_t size, size_t& read) override {
    read = 0;
    if (!responseReceived_) return HttpError(kErrorIncorrectHandleState);
    if (size == 0) return {};
    const size_t held = std::min(size, Buffered());
    if (held > 0) std::memcpy(buffer, buffer_.get() + readPos_, held);  // the buffer may not exist yet
    readPos_ += held;
    if (readPos_ == writePos_) readPos_ = writePos_ = 0;
    target_ = static_cast<char*>(buffer);
    targetSize_ = size;
    targetFilled_ = held;
    if (targetFilled_ < targetSize_) {
      const auto deadline = std::chrono::steady_clock::now() + kReadAheadWait;
      FillBuffer([this, deadline] {
        return targetFilled_ == targetSize_ ||
               (targetFilled_ > 0 && std::chrono::steady_clock::now() >= deadline);
      });
    }
    read = targetFilled_;
    target_ = nullptr;
    targetSize_ = targetFilled_ = 0;
    return read > 0 ? ErrorValue{} : FinishedError();
  }

 private:
  size_t Buffered() const { return writePos_ - readPos_; }

  // Success once the transfer ended well, else its error; the transfer must have finished.
  ErrorValue FinishedError() const {
    if (proxyRefused_) return {};  // the refusal's body is empty
    if (!finished_) return !pumpError_.ok() ? pumpError_ : HttpError(kErrorHttpInternal);
    // libcurl refuses a header line past its limit as if memory ran out.
    if (finishCode_ == CURLE_OUT_OF_MEMORY && !headersDone_) return HttpError(kErrorHeaderSizeOverflow, finishCode_);
    return HttpErrorFromCurl(finishCode_);
  }

  bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  void ResetTransfer() {
    if (attached_) curl_multi_remove_handle(multi_.get(), easy_.get());
    attached_ = sendStarted_ = connected_ = headersDone_ = bodyStarted_ = false;
    responseReceived_ = finished_ = paused_ = proxyRefused_ = false;
    responseHeaders_.clear();
    finishCode_ = CURLE_OK;
    pumpError_ = {};
    status_ = 0;
    blockStatus_ = 0;
    locationInBlock_ = false;
    redirected_ = false;
    contentLength_.reset();
    declaredLength_.reset();
    chunked_ = conflictingLengths_ = false;
    readPos_ = writePos_ = 0;
  }

  ErrorValue Configure(std::string_view body) {
    if (!EnsureCurlInitialized()) return HttpError(kErrorHttpInternal);
    CURL* easy = easy_.get();
    CURLcode code = ApplySafeTransferOptions(easy);
    auto set = [&code](CURLcode next) {
      if (code == CURLE_OK) code = next;
    };
    set(curl_easy_setopt(easy, CURLOPT_URL, url_.c_str()));
    if (url_.starts_with("https://")) set(KeepRedirectsSecure(easy));
    set(curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent_.c_str()));
    set(ApplyProxy(easy, proxy_));
    set(curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveChunkBytes));
    set(curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlRequest::OnConnected));
    set(curl_easy_setopt(easy, CURLOPT_PREREQDATA, this));
    set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlRequest::OnHeader));
    set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, this));
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlRequest::OnBody));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, this));

    const uint64_t connectMs = uint64_t{timeouts_.resolveMs} + timeouts_.connectMs;
    set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs)));
    // A server that sends nothing for the receive time-out ends the transfer (whole seconds).
    const uint32_t idleMs = std::max(timeouts_.receiveMs, timeouts_.sendMs);
    const long idleSeconds = idleMs == 0 ? 0L : static_cast<long>((idleMs + 999) / 1000);
    set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, idleSeconds == 0 ? 0L : 1L));
    set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idleSeconds));
    set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.totalMs)));
    if (!followRedirects_) set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));

    curl_slist* list = nullptr;
    for (const auto& header : headers_) {
      curl_slist* next = curl_slist_append(list, header.second.c_str());
      if (!next) {
        curl_slist_free_all(list);
        return HttpError(kErrorNotEnoughMemory);
      }
      list = next;
    }
    if (method_ == "GET") {
      set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
    } else {
      // No 100-continue round trip: the body follows the headers at once.
      if (curl_slist* next = curl_slist_append(list, "Expect:")) list = next;
      set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
      set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
      set(curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.data()));
      if (method_ != "POST") set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_.c_str()));
    }
    headerList_.reset(list);
    set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList_.get()));
    return HttpErrorFromCurl(code);
  }

  // Lets the transfer run until ready() holds or it has finished.
  void Pump(const std::function<bool()>& ready) {
    while (!ready() && !finished_) {
      if (Cancelled()) {
        pumpError_ = HttpError(kErrorOperationCancelled);
        return;
      }
      int running = 0;
      if (const CURLMcode performed = curl_multi_perform(multi_.get(), &running); performed != CURLM_OK) {
        pumpError_ = HttpError(kErrorHttpInternal, performed);
        return;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
          finished_ = true;
          finishCode_ = message->data.result;
        }
      }
      if (ready() || finished_) return;
      // Short waits, so a ready() that depends on time is looked at again soon enough.
      const int pollMs = Buffered() > 0 || targetFilled_ > 0 ? 10 : (cancel_ ? kCancelPollMs : kPollMs);
      if (const CURLMcode polled = curl_multi_poll(multi_.get(), nullptr, 0, pollMs, nullptr); polled != CURLM_OK) {
        pumpError_ = HttpError(kErrorHttpInternal, polled);
        return;
      }
    }
  }

  void FillBuffer(const std::function<bool()>& ready) {
    if (paused_ && Buffered() < kHttpReadAheadBytes) {
      paused_ = false;
      // Resuming may deliver the held-back chunk (and pause again) inside this call.
      curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
    }
    Pump(ready);
  }

  static int OnConnected(void* self, char*, char*, int, int) {
    static_cast<CurlRequest*>(self)->connected_ = true;
    return CURL_PREREQFUNC_OK;
  }

  static size_t OnHeader(char* data, size_t, size_t size, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    const std::string_view line(data, size);
    if (StartsWithIgnoreCase(line, "http/")) {
      // A new response: 1xx interim answers and followed redirects come before the final one.
      request->locationInBlock_ = false;
      request->responseHeaders_.clear();
      request->declaredLength_.reset();
      request->chunked_ = request->conflictingLengths_ = false;
      const size_t space = line.find(' ');
      request->blockStatus_ = 0;
      for (size_t i = space == std::string_view::npos ? line.size() : space + 1; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9') break;
        request->blockStatus_ = request->blockStatus_ * 10 + static_cast<uint32_t>(line[i] - '0');
      }
    } else if (StartsWithIgnoreCase(line, "content-length:")) {
      if (!AddContentLength(line.substr(15), request->declaredLength_)) request->conflictingLengths_ = true;
    } else if (StartsWithIgnoreCase(line, "transfer-encoding:")) {
      request->chunked_ = true;  // the body's own framing ends it, whatever a length says
    } else if (StartsWithIgnoreCase(line, "location:")) {
      request->locationInBlock_ = true;
      request->redirected_ = true;
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && !StartsWithIgnoreCase(line, "http/") && request->responseHeaders_.size() < 100) {
      request->responseHeaders_.emplace_back(LowerName(line), TrimAsciiSpace(line.substr(colon + 1)));
    }
    if (line == "\r\n" || line == "\n") {
      const uint32_t status = request->blockStatus_;
      // With following off, a redirect is the final response: its headers end the wait.
      const bool redirect =
          request->followRedirects_ && status >= 300 && status < 400 && request->locationInBlock_;
      if (status >= 200 && !redirect) request->headersDone_ = true;
    }
    return size;
  }

  static size_t OnBody(char* data, size_t, size_t size, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    request->headersDone_ = true;
    request->bodyStarted_ = true;
    if (request->target_ && request->targetFilled_ < request->targetSize_) {
      // A chunk is taken whole or not at all: what does not fit the caller's buffer is held
      // back (at most one chunk, since the wait ends once the buffer is full).
      const size_t take = std::min(size, request->targetSize_ - request->targetFilled_);
      std::memcpy(request->target_ + request->targetFilled_, data, take);
      request->targetFilled_ += take;
      request->Append(data + take, size - take);
      return size;
    }
    if (request->Buffered() >= kHttpReadAheadBytes) {
      request->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    request->Append(data, size);
    return size;
  }

  void Append(const char* data, size_t size) {
    if (size == 0) return;
    if (writePos_ + size > bufferSize_) {
      // Move the unread rest to the front first; grow only when that is not enough.
      const size_t unread = Buffered();
      if (unread > 0) std::memmove(buffer_.get(), buffer_.get() + readPos_, unread);
      readPos_ = 0;
      writePos_ = unread;
      if (writePos_ + size > bufferSize_) {
        // Left uninitialised: only the pages written cost memory, and a reader with a block
        // of its own leaves here just the chunk that did not fit (every connection of a
        // download has such a buffer).
        const size_t grown = std::max(writePos_ + size, kHttpReadAheadBytes + static_cast<size_t>(kReceiveChunkBytes));
        std::unique_ptr<char[]> larger(new char[grown]);
        if (writePos_ > 0) std::memcpy(larger.get(), buffer_.get(), writePos_);
        buffer_ = std::move(larger);
        bufferSize_ = grown;
      }
    }
    std::memcpy(buffer_.get() + writePos_, data, size);
    writePos_ += size;
  }

  std::string url_;
  std::string method_;
  std::string userAgent_;
  ProxySetting proxy_;
  HttpTimeouts timeouts_;
  bool followRedirects_ = true;
  std::vector<std::pair<std::string, std::string>> headers_;  // lower-case name, whole line
  std::shared_ptr<HandlePool> pool_;
  EasyHandle easy_;
  MultiHandle multi_;
  std::unique_ptr<curl_slist, SlistDeleter> headerList_;

  bool attached_ = false;
  bool sendStarted_ = false;
  bool connected_ = false;
  bool headersDone_ = false;
  bool bodyStarted_ = false;
  bool responseReceived_ = false;
  bool finished_ = false;
  bool paused_ = false;
  bool proxyRefused_ = false;
  CURLcode finishCode_ = CURLE_OK;
  ErrorValue pumpError_;
  uint32_t status_ = 0;
  uint32_t blockStatus_ = 0;
  bool locationInBlock_ = false;
  bool redirected_ = false;
  std::optional<uint64_t> contentLength_;
  // Lower-case name and trimmed value of each header of the response being received.
  std::vector<std::pair<std::string, std::string>> responseHeaders_;
  // Content-Length and Transfer-Encoding of the response being received.
  std::optional<uint64_t> declaredLength_;
  bool chunked_ = false;
  bool conflictingLengths_ = false;
  const std::atomic<bool>* cancel_ = nullptr;

  std::unique_ptr<char[]> buffer_;
  size_t bufferSize_ = 0;
  size_t readPos_ = 0;
  size_t writePos_ = 0;
  // The caller's buffer while ReadBlock waits for body bytes.
  char* target_ = nullptr;
  size_t targetSize_ = 0;
  size_t targetFilled_ = 0;
};

class CurlConnection final : public HttpConnection {
 public:
  CurlConnection(std::string host, uint16_t port, std::string userAgent, ProxySetting proxy)
      : host_(std::move(host)), port_(port), userAgent_(std::move(userAgent)), proxy_(std::move(proxy)) {}

  std::unique_ptr<HttpRequest> OpenRequest(const std::string& method, const std::string& pathAndQuery, bool secure,
                                           ErrorValue& error) override {
    if (!(error = HttpError(CheckRequestTarget(method, pathAndQuery))).ok()) return nullptr;
    std::string url = secure ? "https://" : "http://";
    url += BracketedHost(host_);
    if (port_ != 0) url += ":" + std::to_string(port_);
    url += pathAndQuery;
    auto request = std::make_unique<CurlRequest>(std::move(url), method, userAgent_, proxy_, pool_);
    error = request->Open();
    if (!error.ok()) return nullptr;
    return request;
  }

 private:
  std::string host_;
  uint16_t port_;
  std::string userAgent_;
  ProxySetting proxy_;
  std::shared_ptr<HandlePool> pool_ = std::make_shared<HandlePool>();
};

class CurlSession final : public HttpSession {
 public:
  CurlSession(std::string userAgent, ProxySetting proxy) : userAgent_(std::move(userAgent)), proxy_(std::move(proxy)) {}

  std::unique_ptr<HttpConnection> Connect(const std::string& host, uint16_t port, ErrorValue& error) override {
    if (!(error = HttpError(CheckConnectHost(host))).ok()) return nullptr;
    return std::make_unique<CurlConnection>(host, port, userAgent_, proxy_);
  }

 private:
  std::string userAgent_;
  ProxySetting proxy_;
};

}  // namespace

std::unique_ptr<HttpSession> OpenHttpSession(const std::string& userAgent, ErrorValue& error,
                                             const ProxySetting& proxy) {
  error = {};
  if (!EnsureCurlInitialized()) {
    error = HttpError(kErrorHttpInternal);
    return nullptr;
  }
  return std::make_unique<CurlSession>(userAgent, proxy);
}

}  // namespace platform
