// The HTTP client layer on WinHTTP, synchronous. Each request reads the body ahead of its
// reader into a buffer of its own (up to kHttpReadAheadBytes), so the reader sees the same
// blocks whatever size of read WinHTTP itself serves. A total time-out is kept by a watchdog
// that closes the request handle, which makes a blocked WinHTTP call return.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "platform/header_lines.h"
#include "platform/read_ahead_buffer.h"
#include "platform/windows/wide_text.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kErrorInvalidHeader = 12153;  // ERROR_WINHTTP_INVALID_HEADER

// WinHTTP passes some socket failures through as winsock codes; they mean what WinHTTP's own
// codes say, and callers know only those.
uint32_t FromWinHttpError(DWORD error) {
  switch (error) {
    case 0:
      return kErrorHttpInternal;
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return kErrorConnectionError;
    case WSAETIMEDOUT:
      return kErrorHttpTimeout;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kErrorNotEnoughMemory;
    default:
      return static_cast<uint32_t>(error);
  }
}

uint32_t LastError() { return FromWinHttpError(GetLastError()); }

// One WinHTTP handle, closed when its holder ends.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_) WinHttpCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

// WinHTTP's time-out arguments: -1 waits without limit (0 does so only for name resolution).
int TimeoutArgument(uint32_t ms) { return ms == 0 ? -1 : static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)); }

class WinHttpRequest final : public HttpRequest {
 public:
  WinHttpRequest(std::shared_ptr<InternetHandle> connection, std::wstring verb, std::wstring path, bool secure)
      : connection_(std::move(connection)), verb_(std::move(verb)), path_(std::move(path)), secure_(secure) {}

  ~WinHttpRequest() override {
    StopWatchdog();
    CloseHandleNow();
  }

  uint32_t Open() {
    HINTERNET handle = WinHttpOpenRequest(connection_->get(), verb_.c_str(), path_.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          secure_ ? WINHTTP_FLAG_SECURE : 0);
    if (!handle) return LastError();
    {
      std::lock_guard lock(handleMutex_);
      handle_ = handle;
      expired_ = false;
    }
    ApplyTimeouts();
    for (const std::string& line : headerLines_) {
      if (const uint32_t error = AddHeaderLine(line); error != 0) return error;
    }
    return 0;
  }

  void SetTimeouts(const HttpTimeouts& timeouts) override {
    timeouts_ = timeouts;
    ApplyTimeouts();
  }

  void SetFollowRedirects(bool follow) override { followRedirects_ = follow; }

  uint32_t AddHeaders(std::string_view headerLines) override {
    std::vector<std::string> lines;
    if (!SplitHeaderLines(headerLines, lines)) return kErrorInvalidHeader;
    for (const std::string& line : lines) {
      if (const uint32_t error = AddHeaderLine(line); error != 0) return error;
      headerLines_.push_back(line);  // kept for a handle reopened after a time-out
    }
    return 0;
  }

  uint32_t Send(std::string_view body) override {
    StopWatchdog();
    if (!Handle()) {
      // The total time-out closed the last handle; a new send starts on a fresh one.
      if (const uint32_t error = Open(); error != 0) return error;
    }
    ResetResponse();
    if (body.size() > MAXDWORD) return kErrorNotEnoughMemory;
    HINTERNET handle = Handle();
    // Redirects stay within http and https (WinHTTP follows no other scheme), never from https down to http.
    DWORD policy = followRedirects_ ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                    : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy)) return LastError();
    StartWatchdog();
    const DWORD length = static_cast<DWORD>(body.size());
    void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    if (!WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, 0)) return CallError();
    sent_ = true;
    return 0;
  }

  uint32_t ReceiveResponse() override {
    if (!sent_) return kErrorIncorrectHandleState;
    HINTERNET handle = Handle();
    if (!handle) return kErrorHttpTimeout;
    if (!WinHttpReceiveResponse(handle, nullptr)) return CallError();

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return CallError();
    }
    status_ = status;
    contentLength_ = QueryContentLength(handle);
    // A redirect that is still the answer while redirects are followed is one WinHTTP refused to follow.
    if (followRedirects_ && status_ >= 300 && status_ < 400 && HasHeader(handle, WINHTTP_QUERY_LOCATION)) {
      return kErrorRedirectFailed;
    }
    responseReceived_ = true;
    return 0;
  }

  uint32_t StatusCode() const override { return status_; }
  std::optional<uint64_t> ContentLength() const override { return contentLength_; }

  uint32_t QueryDataAvailable(size_t& available) override {
    available = 0;
    if (!responseReceived_) return kErrorIncorrectHandleState;
    return QueryBufferedData(
        buffer_, [this](const auto& ready) { Fill(ready); }, [this] { return readError_; }, available);
  }

  uint32_t ReadData(void* buffer, size_t size, size_t& read) override {
    read = 0;
    if (!responseReceived_) return kErrorIncorrectHandleState;
    return ReadBufferedData(
        buffer_, [this](const auto& ready) { Fill(ready); }, [this] { return readError_; }, buffer, size, read);
  }

 private:

  HINTERNET Handle() {
    std::lock_guard lock(handleMutex_);
    return handle_;
  }

  // The error of a failed call; a call cut short by the watchdog is a time-out.
  uint32_t CallError() {
    const uint32_t error = LastError();
    std::lock_guard lock(handleMutex_);
    return expired_ ? kErrorHttpTimeout : error;
  }

  void CloseHandleNow() {
    std::lock_guard lock(handleMutex_);
    if (handle_) WinHttpCloseHandle(handle_);
    handle_ = nullptr;
  }

  void ApplyTimeouts() {
    if (HINTERNET handle = Handle()) {
      WinHttpSetTimeouts(handle, timeouts_.resolveMs == 0 ? 0 : TimeoutArgument(timeouts_.resolveMs),
                         TimeoutArgument(timeouts_.connectMs), TimeoutArgument(timeouts_.sendMs),
                         TimeoutArgument(timeouts_.receiveMs));
    }
  }

  uint32_t AddHeaderLine(const std::string& line) {
    const std::wstring wide = Utf8ToWide(line);
    if (!WinHttpAddRequestHeaders(Handle(), wide.c_str(), static_cast<DWORD>(wide.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return LastError();
    }
    return 0;
  }

  static std::optional<uint64_t> QueryContentLength(HINTERNET handle) {
    DWORD size = 0;
    WinHttpQueryHeaders(handle, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    text.resize(size / sizeof(wchar_t));
    size_t i = text.find_first_not_of(L" \t");
    if (i == std::wstring::npos || text[i] < L'0' || text[i] > L'9') return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
      const uint64_t digit = static_cast<uint64_t>(text[i] - L'0');
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    return value;
  }

  static bool HasHeader(HINTERNET handle, DWORD query) {
    DWORD size = 0;
    WinHttpQueryHeaders(handle, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
  }

  void ResetResponse() {
    sent_ = responseReceived_ = bodyEnded_ = false;
    status_ = 0;
    contentLength_.reset();
    readError_ = 0;
    received_ = 0;
    buffer_.Clear();
  }

  // Reads from WinHTTP until ready() holds, the body ends or a read fails; a failure is kept
  // in readError_ and reported once the bytes before it have been taken.
  template <typename Ready>
  void Fill(const Ready& ready) {
    while (!ready() && !bodyEnded_ && readError_ == 0) {
      HINTERNET handle = Handle();
      if (!handle) {
        readError_ = kErrorHttpTimeout;
        break;
      }
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(handle, &available)) {
        readError_ = CallError();
        break;
      }
      if (available == 0) {
        EndOfBody();
        break;
      }
      if (buffer_.Full()) break;
      const size_t size = std::min<size_t>(available, kHttpReadAheadBytes - buffer_.Buffered());
      DWORD read = 0;
      if (!WinHttpReadData(handle, buffer_.Reserve(size), static_cast<DWORD>(size), &read)) {
        readError_ = CallError();
        break;
      }
      if (read == 0) {
        EndOfBody();
        break;
      }
      buffer_.Commit(read);
      received_ += read;
    }
  }

  // A body that ends before its announced length ended with a broken connection.
  void EndOfBody() {
    bodyEnded_ = true;
    if (contentLength_ && received_ < *contentLength_) readError_ = kErrorConnectionError;
  }

  void StartWatchdog() {
    if (timeouts_.totalMs == 0) return;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts_.totalMs);
    watchdogStop_ = false;
    watchdog_ = std::thread([this, deadline] {
      std::unique_lock lock(watchdogMutex_);
      if (watchdogWake_.wait_until(lock, deadline, [this] { return watchdogStop_; })) return;
      std::lock_guard handleLock(handleMutex_);
      expired_ = true;
      if (handle_) WinHttpCloseHandle(handle_);
      handle_ = nullptr;
    });
  }

  void StopWatchdog() {
    if (!watchdog_.joinable()) return;
    {
      std::lock_guard lock(watchdogMutex_);
      watchdogStop_ = true;
    }
    watchdogWake_.notify_all();
    watchdog_.join();
  }

  std::shared_ptr<InternetHandle> connection_;
  std::wstring verb_;
  std::wstring path_;
  bool secure_;
  HttpTimeouts timeouts_;
  bool followRedirects_ = true;
  std::vector<std::string> headerLines_;

  std::mutex handleMutex_;  // the handle and expired_, shared with the watchdog
  HINTERNET handle_ = nullptr;
  bool expired_ = false;

  std::mutex watchdogMutex_;
  std::condition_variable watchdogWake_;
  bool watchdogStop_ = false;
  std::thread watchdog_;

  bool sent_ = false;
  bool responseReceived_ = false;
  bool bodyEnded_ = false;
  uint32_t status_ = 0;
  std::optional<uint64_t> contentLength_;
  uint32_t readError_ = 0;
  uint64_t received_ = 0;
  ReadAheadBuffer buffer_;
};

class WinHttpConnection final : public HttpConnection {
 public:
  WinHttpConnection(std::shared_ptr<InternetHandle> session, HINTERNET connection)
      : session_(std::move(session)), connection_(std::make_shared<InternetHandle>(connection)) {}

  std::unique_ptr<HttpRequest> OpenRequest(const std::string& method, const std::string& pathAndQuery, bool secure,
                                           uint32_t& error) override {
    error = 0;
    if (method.empty() || pathAndQuery.empty() || pathAndQuery.front() != '/') {
      error = kErrorInvalidUrl;
      return nullptr;
    }
    auto request = std::make_unique<WinHttpRequest>(connection_, Utf8ToWide(method), Utf8ToWide(pathAndQuery), secure);
    error = request->Open();
    if (error != 0) return nullptr;
    return request;
  }

 private:
  std::shared_ptr<InternetHandle> session_;  // outlives the connection
  std::shared_ptr<InternetHandle> connection_;
};

class WinHttpSession final : public HttpSession {
 public:
  explicit WinHttpSession(HINTERNET session) : session_(std::make_shared<InternetHandle>(session)) {}

  std::unique_ptr<HttpConnection> Connect(const std::string& host, uint16_t port, uint32_t& error) override {
    error = 0;
    if (host.empty()) {
      error = kErrorInvalidUrl;
      return nullptr;
    }
    // IPv6 literals are written in brackets, as in a URL.
    const std::string name = host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
    HINTERNET connection = WinHttpConnect(session_->get(), Utf8ToWide(name).c_str(), port, 0);
    if (!connection) {
      error = LastError();
      return nullptr;
    }
    return std::make_unique<WinHttpConnection>(session_, connection);
  }

 private:
  std::shared_ptr<InternetHandle> session_;
};

}  // namespace

std::unique_ptr<HttpSession> OpenHttpSession(const std::string& userAgent, uint32_t& error, HttpProxy proxy) {
  error = 0;
  const DWORD access = proxy == HttpProxy::kSystem ? WINHTTP_ACCESS_TYPE_DEFAULT_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
  HINTERNET session = WinHttpOpen(Utf8ToWide(userAgent).c_str(), access,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) {
    error = LastError();
    return nullptr;
  }
  return std::make_unique<WinHttpSession>(session);
}

}  // namespace platform
