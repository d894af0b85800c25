// The HTTP client layer on WinHTTP in its asynchronous mode, driven as one synchronous request
// at a time: each call is started and then waited for, in short steps that look at the
// caller's cancel flag and the total time-out, so either ends the wait at once whatever the
// server does (a blocked synchronous call cannot be cut short under Wine). Each request reads
// the body ahead of its reader into a buffer of its own (up to kHttpReadAheadBytes), so the
// reader sees the same blocks whatever size of read WinHTTP itself serves.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/common/content_length.h"
#include "platform/common/http_request_checks.h"
#include "platform/header_lines.h"
#include "platform/http_client.h"
#include "platform/read_ahead_buffer.h"
#include "platform/windows/wide_text.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the cancel flag and the clock.
constexpr auto kWaitStep = std::chrono::milliseconds(50);

// WinHTTP passes some socket failures through as winsock codes; they mean what WinHTTP's own
// codes say, and callers know only those. The number WinHTTP gave stays beside the code.
uint32_t CodeOfWinHttpError(DWORD error) {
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

ErrorValue FromWinHttpError(DWORD error) { return HttpError(CodeOfWinHttpError(error), error); }

ErrorValue LastError() { return FromWinHttpError(GetLastError()); }

// One WinHTTP handle, closed when its holder ends.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_) WinHttpCloseHandle(handle_);
  }
  // The destructor closes the handle, so a copy would close it a second time; sharing goes through
  // shared_ptr instead.
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

// WinHTTP's time-out arguments: -1 waits without limit (0 does so only for name resolution).
int TimeoutArgument(uint32_t ms) { return ms == 0 ? -1 : static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)); }

// What WinHTTP's callback threads report about one request handle. It lives until the handle
// has closed (the callback's last word), so a call the request gave up on may still complete
// into it; body bytes land here too, never in memory the request may have freed.
struct CallState {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  ErrorValue error;
  DWORD bytes = 0;
  std::vector<char> landing;  // the target of WinHttpReadData
};

// The handle's context: its own reference to the state, dropped when the handle closes.
using CallContext = std::shared_ptr<CallState>;

void CALLBACK OnRequestStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* held = reinterpret_cast<CallContext*>(context);
  if (!held) return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete held;
    return;
  }
  CallState& state = **held;
  std::lock_guard lock(state.mutex);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      state.bytes = info ? *static_cast<DWORD*>(info) : 0;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      state.bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      state.error = FromWinHttpError(info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : 0);
      break;
    default:
      return;  // progress notes, not the end of a call
  }
  state.done = true;
  state.changed.notify_all();
}

class WinHttpRequest final : public HttpRequest {
 public:
  WinHttpRequest(std::shared_ptr<InternetHandle> connection, std::wstring verb, std::wstring path, bool secure,
                 std::shared_ptr<const ProxySetting> proxy)
      : connection_(std::move(connection)),
        verb_(std::move(verb)),
        path_(std::move(path)),
        secure_(secure),
        proxy_(std::move(proxy)) {}

  ~WinHttpRequest() override { CloseHandleNow(); }

  // Through a proxy WinHTTP answers its 407: Negotiate and NTLM with the signed-in user (the
  // automatic logon policy allows it for any host, the proxy included), Basic with the user's
  // own stored credentials (proxy_credentials.h) when there are any.
  ErrorValue ApplyProxyCredentials(HINTERNET handle) const {
    if (!proxy_ || proxy_->mode == HttpProxy::kNone) return {};
    DWORD policy = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof policy)) return LastError();
    if (proxy_->mode != HttpProxy::kExplicit || proxy_->user.empty()) return {};
    const std::wstring user = Utf8ToWide(proxy_->user);
    const std::wstring password = Utf8ToWide(proxy_->password);
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(user.c_str()),
                          static_cast<DWORD>(user.size())) ||
        !WinHttpSetOption(handle, WINHTTP_OPTION_PROXY_PASSWORD, const_cast<wchar_t*>(password.c_str()),
                          static_cast<DWORD>(password.size()))) {
      return LastError();
    }
    return {};
  }

  ErrorValue Open() {
    HINTERNET handle = WinHttpOpenRequest(connection_->get(), verb_.c_str(), path_.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          secure_ ? WINHTTP_FLAG_SECURE : 0);
    if (!handle) return LastError();
    if (const ErrorValue error = ApplyProxyCredentials(handle); !error.ok()) {
      WinHttpCloseHandle(handle);
      return error;
    }
    auto state = std::make_shared<CallState>();
    auto* context = new CallContext(state);
    DWORD_PTR contextValue = reinterpret_cast<DWORD_PTR>(context);
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &contextValue, sizeof contextValue) ||
        WinHttpSetStatusCallback(handle, OnRequestStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      const ErrorValue error = LastError();
      delete context;
      WinHttpCloseHandle(handle);
      return error;
    }
    handle_ = handle;
    state_ = std::move(state);
    context_ = contextValue;
    ApplyTimeouts();
    for (const std::string& line : headerLines_) {
      if (const ErrorValue error = AddHeaderLine(line); !error.ok()) return error;
    }
    return {};
  }

  // The four phase limits reach an open handle at once; totalMs is read only when a send starts
  // the watchdog, so a change to it counts from the next Send.
  void SetTimeouts(const HttpTimeouts& timeouts) override {
    timeouts_ = timeouts;
    ApplyTimeouts();
  }

  void SetFollowRedirects(bool follow) override { followRedirects_ = follow; }

  // Read at every step of a wait, so a new flag applies to a call under way too.
  void SetCancelFlag(const std::atomic<bool>* cancel) override { cancel_ = cancel; }

  ErrorValue AddHeaders(std::string_view headerLines) override {
    std::vector<std::string> lines;
    if (!SplitHeaderLines(headerLines, lines)) return HttpError(kErrorInvalidHeader);
    for (const std::string& line : lines) {
      if (const ErrorValue error = AddHeaderLine(line); !error.ok()) return error;
      headerLines_.push_back(line);  // kept for a handle reopened after a failure
    }
    return {};
  }

  ErrorValue Send(std::string_view body) override {
    if (Cancelled()) return HttpError(kErrorOperationCancelled);
    // A wait for the previous answer's body still under way belongs to that answer alone.
    if (queryPending_) CloseHandleNow();
    if (!handle_) {
      // A cancel or the total time-out closed the last handle; a new send starts on a fresh one.
      if (const ErrorValue error = Open(); !error.ok()) return error;
    }
    ResetResponse();
    if (body.size() > MAXDWORD) return HttpError(kErrorNotEnoughMemory);
    // Redirects stay within http and https (WinHTTP follows no other scheme), never from https down to http.
    DWORD policy = followRedirects_ ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                    : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(handle_, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy)) return LastError();
    deadline_ =
        timeouts_.totalMs == 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeouts_.totalMs);
    // WinHTTP sends from this copy after the call has returned.
    body_.assign(body.begin(), body.end());
    const DWORD length = static_cast<DWORD>(body_.size());
    void* data = body_.empty() ? WINHTTP_NO_REQUEST_DATA : body_.data();
    if (const ErrorValue error = Call([&] {
          // The context again: the one given here replaces the handle's.
          return WinHttpSendRequest(handle_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, context_);
        });
        !error.ok()) {
      return error;
    }
    sent_ = true;
    return {};
  }

  ErrorValue ReceiveResponse() override {
    if (!sent_) return HttpError(kErrorIncorrectHandleState);
    if (!handle_) return closedBy_;
    if (const ErrorValue error = Call([&] { return WinHttpReceiveResponse(handle_, nullptr); }); !error.ok()) {
      return error;
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return LastError();
    }
    status_ = status;
    // A length that is no number, or two that differ, make the answer's end unknowable.
    if (!QueryContentLength(handle_, contentLength_)) return HttpError(kErrorInvalidServerResponse);
    // The body's own framing ends a chunked answer, whatever a length says.
    if (HasHeader(handle_, WINHTTP_QUERY_TRANSFER_ENCODING)) contentLength_.reset();
    // A redirect that is still the answer while redirects are followed is one WinHTTP refused to follow.
    if (followRedirects_ && status_ >= 300 && status_ < 400 && HasHeader(handle_, WINHTTP_QUERY_LOCATION)) {
      return HttpError(kErrorRedirectFailed);
    }
    responseReceived_ = true;
    return {};
  }

  uint32_t StatusCode() const override { return status_; }
  std::optional<uint64_t> ContentLength() const override { return contentLength_; }

  std::optional<std::string> ResponseHeader(std::string_view name) const override {
    if (!responseReceived_ || !handle_ || name.empty()) return std::nullopt;
    const std::wstring wideName = Utf8ToWide(std::string(name));
    std::wstring value;
    if (!QueryHeaderText(handle_, WINHTTP_QUERY_CUSTOM, wideName.c_str(), 0, value)) return std::nullopt;
    return TrimAsciiSpace(WideToUtf8(value));
  }

  ErrorValue QueryDataAvailable(size_t& available) override {
    available = 0;
    if (!responseReceived_) return HttpError(kErrorIncorrectHandleState);
    return QueryBufferedData(
        buffer_, [this](const auto& ready) { Fill(ready); }, [this] { return readError_; }, available);
  }

  ErrorValue ReadData(void* buffer, size_t size, size_t& read) override {
    read = 0;
    if (!responseReceived_) return HttpError(kErrorIncorrectHandleState);
    return ReadBufferedData(
        buffer_, [this](const auto& ready) { Fill(ready); }, [this] { return readError_; }, buffer, size, read);
  }

  ErrorValue ReadBlock(void* buffer, size_t size, size_t& read) override {
    return ReadBlockByCopy(*this, buffer, size, read);
  }

 private:
  bool Cancelled() const {
    const std::atomic<bool>* cancel = cancel_;
    return cancel && cancel->load();
  }

  // Starts one asynchronous call and waits for its completion. A cancel or the total time-out
  // closes the handle and ends the wait at once; the call then completes, if ever, into the
  // state alone.
  template <typename Start>
  ErrorValue Call(const Start& start) {
    if (const ErrorValue error = Begin(start); !error.ok()) return error;
    bool completed = false;
    return Await([] { return false; }, completed);
  }

  template <typename Start>
  ErrorValue Begin(const Start& start) {
    {
      std::lock_guard lock(state_->mutex);
      state_->done = false;
      state_->error = {};
      state_->bytes = 0;
    }
    return start() ? ErrorValue{} : LastError();
  }

  // Waits for the call begun last, as Call does; stops waiting early, the call still under
  // way, once giveUp() holds (completed is then false).
  template <typename GiveUp>
  ErrorValue Await(const GiveUp& giveUp, bool& completed) {
    completed = false;
    std::shared_ptr<CallState> state = state_;
    std::unique_lock lock(state->mutex);
    while (!state->done) {
      ErrorValue reason;
      if (Cancelled()) {
        reason = HttpError(kErrorOperationCancelled);
      } else if (Clock::now() >= deadline_) {
        reason = HttpError(kErrorHttpTimeout);
      }
      if (!reason.ok()) {
        lock.unlock();
        CloseHandleNow();
        closedBy_ = reason;
        return reason;
      }
      lock.unlock();
      if (giveUp()) return {};
      lock.lock();
      if (state->done) break;
      const auto wake = std::min(deadline_, Clock::now() + kWaitStep);
      state->changed.wait_until(lock, wake);
    }
    completed = true;
    lastBytes_ = state->bytes;
    return state->error;
  }

  void CloseHandleNow() {
    if (handle_) WinHttpCloseHandle(handle_);
    handle_ = nullptr;
    state_.reset();
    queryPending_ = false;
  }

  void ApplyTimeouts() {
    if (handle_) {
      WinHttpSetTimeouts(handle_, timeouts_.resolveMs == 0 ? 0 : TimeoutArgument(timeouts_.resolveMs),
                         TimeoutArgument(timeouts_.connectMs), TimeoutArgument(timeouts_.sendMs),
                         TimeoutArgument(timeouts_.receiveMs));
    }
  }

  ErrorValue AddHeaderLine(const std::string& line) {
    const std::wstring wide = Utf8ToWide(line);
    if (!WinHttpAddRequestHeaders(handle_, wide.c_str(), static_cast<DWORD>(wide.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return LastError();
    }
    return {};
  }

  // The value of one occurrence of a header (index counts them from 0); false when there is
  // no such occurrence.
  static bool QueryHeaderText(HINTERNET handle, DWORD query, const wchar_t* name, DWORD index, std::wstring& value) {
    DWORD size = 0;
    DWORD probe = index;
    value.clear();
    if (WinHttpQueryHeaders(handle, query, name, WINHTTP_NO_OUTPUT_BUFFER, &size, &probe) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      return false;
    }
    value.assign(size / sizeof(wchar_t) + 1, L'\0');
    DWORD at = index;
    if (!WinHttpQueryHeaders(handle, query, name, value.data(), &size, &at)) return false;
    value.resize(size / sizeof(wchar_t));
    return true;
  }

  // Every Content-Length of the answer, read by the common rule: false when one is not a
  // number or two differ; length empty when there is none.
  static bool QueryContentLength(HINTERNET handle, std::optional<uint64_t>& length) {
    length.reset();
    std::wstring text;
    for (DWORD index = 0;
         QueryHeaderText(handle, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, index, text); ++index) {
      if (!AddContentLength(WideToUtf8(text), length)) return false;
    }
    return true;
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
    readError_ = {};
    received_ = 0;
    buffer_.Clear();
  }

  // Reads from WinHTTP until ready() holds, the body ends or a read fails; a failure is kept
  // in readError_ and reported once the bytes before it have been taken.
  template <typename Ready>
  void Fill(const Ready& ready) {
    while (!ready() && !bodyEnded_ && readError_.ok()) {
      if (!handle_) {
        readError_ = closedBy_;
        break;
      }
      // The wait for more bytes is left under way once the reader may have what is here (a
      // stalled server then still gets the bytes it sent handed over), and taken up again next time.
      if (!queryPending_) {
        if (!(readError_ = Begin([&] { return WinHttpQueryDataAvailable(handle_, nullptr); })).ok()) break;
        queryPending_ = true;
      }
      bool completed = false;
      if (!(readError_ = Await(ready, completed)).ok() || !completed) break;
      queryPending_ = false;
      const DWORD available = lastBytes_;
      if (available == 0) {
        EndOfBody();
        break;
      }
      if (buffer_.Full()) break;
      const size_t size = std::min<size_t>(available, kHttpReadAheadBytes - buffer_.Buffered());
      std::shared_ptr<CallState> state = state_;
      if (state->landing.size() < size) state->landing.resize(kHttpReadAheadBytes);
      char* landing = state->landing.data();
      readError_ = Call([&] { return WinHttpReadData(handle_, landing, static_cast<DWORD>(size), nullptr); });
      if (!readError_.ok()) break;
      const DWORD read = std::min<DWORD>(lastBytes_, static_cast<DWORD>(size));
      if (read == 0) {
        EndOfBody();
        break;
      }
      buffer_.Append(landing, read);
      received_ += read;
    }
  }

  // A body that ends before its announced length ended with a broken connection.
  void EndOfBody() {
    bodyEnded_ = true;
    if (contentLength_ && received_ < *contentLength_) readError_ = HttpError(kErrorConnectionError);
  }

  std::shared_ptr<InternetHandle> connection_;
  std::wstring verb_;
  std::wstring path_;
  bool secure_;
  std::shared_ptr<const ProxySetting> proxy_;
  HttpTimeouts timeouts_;
  bool followRedirects_ = true;
  std::vector<std::string> headerLines_;
  const std::atomic<bool>* cancel_ = nullptr;

  HINTERNET handle_ = nullptr;
  std::shared_ptr<CallState> state_;       // the open handle's
  DWORD_PTR context_ = 0;                  // the open handle's CallContext
  ErrorValue closedBy_ = HttpError(kErrorHttpTimeout);  // why the handle was closed under a call
  Clock::time_point deadline_ = Clock::time_point::max();
  DWORD lastBytes_ = 0;  // what the last completed call reported
  bool queryPending_ = false;  // a WinHttpQueryDataAvailable begun and not yet seen to complete
  std::vector<char> body_;

  bool sent_ = false;
  bool responseReceived_ = false;
  bool bodyEnded_ = false;
  uint32_t status_ = 0;
  std::optional<uint64_t> contentLength_;
  ErrorValue readError_;
  uint64_t received_ = 0;
  ReadAheadBuffer buffer_;
};

class WinHttpConnection final : public HttpConnection {
 public:
  WinHttpConnection(std::shared_ptr<InternetHandle> session, HINTERNET connection,
                    std::shared_ptr<const ProxySetting> proxy)
      : session_(std::move(session)),
        connection_(std::make_shared<InternetHandle>(connection)),
        proxy_(std::move(proxy)) {}

  std::unique_ptr<HttpRequest> OpenRequest(const std::string& method, const std::string& pathAndQuery, bool secure,
                                           ErrorValue& error) override {
    if (!(error = HttpError(CheckRequestTarget(method, pathAndQuery))).ok()) return nullptr;
    auto request =
        std::make_unique<WinHttpRequest>(connection_, Utf8ToWide(method), Utf8ToWide(pathAndQuery), secure, proxy_);
    error = request->Open();
    if (!error.ok()) return nullptr;
    return request;
  }

 private:
  std::shared_ptr<InternetHandle> session_;  // outlives the connection
  std::shared_ptr<InternetHandle> connection_;
  std::shared_ptr<const ProxySetting> proxy_;
};

class WinHttpSession final : public HttpSession {
 public:
  WinHttpSession(HINTERNET session, std::shared_ptr<const ProxySetting> proxy)
      : session_(std::make_shared<InternetHandle>(session)), proxy_(std::move(proxy)) {}

  std::unique_ptr<HttpConnection> Connect(const std::string& host, uint16_t port, ErrorValue& error) override {
    if (!(error = HttpError(CheckConnectHost(host))).ok()) return nullptr;
    HINTERNET connection = WinHttpConnect(session_->get(), Utf8ToWide(BracketedHost(host)).c_str(), port, 0);
    if (!connection) {
      error = LastError();
      return nullptr;
    }
    return std::make_unique<WinHttpConnection>(session_, connection, proxy_);
  }

 private:
  std::shared_ptr<InternetHandle> session_;
  std::shared_ptr<const ProxySetting> proxy_;
};

}  // namespace

std::unique_ptr<HttpSession> OpenHttpSession(const std::string& userAgent, ErrorValue& error,
                                             const ProxySetting& proxy) {
  error = {};
  DWORD access = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring proxyName;
  if (proxy.mode == HttpProxy::kSystem) access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
  if (proxy.mode == HttpProxy::kExplicit) {
    // One name for every scheme: https goes through it with CONNECT.
    access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    proxyName = Utf8ToWide(ProxyHostAndPort(proxy));
  }
  HINTERNET session =
      WinHttpOpen(Utf8ToWide(userAgent).c_str(), access, proxyName.empty() ? WINHTTP_NO_PROXY_NAME : proxyName.c_str(),
                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (!session) {
    error = LastError();
    return nullptr;
  }
  return std::make_unique<WinHttpSession>(session, std::make_shared<const ProxySetting>(proxy));
}

}  // namespace platform
