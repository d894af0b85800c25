// HTTP client layer: one synchronous request at a time, driven step by step (connect and send,
// receive the response headers, then pull the body in blocks). Every failure is an ErrorValue
// whose code is a WinHTTP error code (see http_errors.h) and whose system number is the
// backend's own (a CURLcode, WinHTTP's error); a cancel is kCancelled. Only http and https URLs are accepted;
// redirects are followed only to http and https, and from https only to https. TLS peers are
// always verified (the authorities come from the system store; on Linux the file named by
// VRH_CA_BUNDLE replaces it when set). A session uses no proxy unless it asks for one
// (proxy_setting.h); a proxy's 407 or 502 is the response's status, for https too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/block_size.h"
#include "platform/http_errors.h"
#include "platform/proxy_setting.h"

namespace platform {

// The parts of an absolute http or https URL.
struct UrlParts {
  bool https = false;
  std::string host;          // as written, without brackets for IPv6 literals
  uint16_t port = 0;         // 0 when the URL names none
  std::string pathAndQuery;  // "/" when the URL has no path
};

// Splits url; kErrorInvalidUrl or kErrorUnrecognizedScheme on failure.
uint32_t SplitUrl(const std::string& url, UrlParts& parts);

// Milliseconds; 0 means no limit. The receive time-out is the longest the server may stay
// silent while a response is awaited or read (resolution one second).
struct HttpTimeouts {
  uint32_t resolveMs = 60000;
  uint32_t connectMs = 60000;
  uint32_t sendMs = 30000;
  uint32_t receiveMs = 30000;
  // The whole exchange from the start of Send to the end of the body.
  uint32_t totalMs = 0;
};

class HttpRequest {
 public:
  virtual ~HttpRequest() = default;

  virtual void SetTimeouts(const HttpTimeouts& timeouts) = 0;
  // Redirects are followed unless switched off here; then a redirect is the final response.
  virtual void SetFollowRedirects(bool follow) = 0;
  // Once *cancel is set, every waiting call ends within about 100 ms with
  // kErrorOperationCancelled (kind kCancelled), whatever the server does. The flag must outlive the request.
  virtual void SetCancelFlag(const std::atomic<bool>* cancel) = 0;
  // Header lines "Name: value", separated by CR LF; each replaces a header of the same name.
  virtual ErrorValue AddHeaders(std::string_view headerLines) = 0;
  // Resolves, connects (TLS included) and sends the request with body (empty for GET).
  // May be called again on the same request after a failure.
  virtual ErrorValue Send(std::string_view body = {}) = 0;
  // Waits for the headers of the final response (redirects are followed).
  virtual ErrorValue ReceiveResponse() = 0;
  // After ReceiveResponse: the HTTP status (200, 404, ...).
  virtual uint32_t StatusCode() const = 0;
  // After ReceiveResponse: the Content-Length of the final response, when it has one (read
  // from the header itself; a value past 64 bits reads as UINT64_MAX).
  virtual std::optional<uint64_t> ContentLength() const = 0;
  // After ReceiveResponse: the value of the final response's header name (any letter case),
  // without the white space around it; the first one when it came several times; nullopt
  // when the response has none.
  virtual std::optional<std::string> ResponseHeader(std::string_view name) const = 0;
  // Waits until body bytes are ready and reports how many (at most kHttpReadAheadBytes);
  // 0 at the end of the body. A connection that ends early fails here (kErrorConnectionError).
  virtual ErrorValue QueryDataAvailable(size_t& available) = 0;
  // Copies up to size ready bytes into buffer; read is 0 only at the end of the body.
  virtual ErrorValue ReadData(void* buffer, size_t size, size_t& read) = 0;
  // Waits for the next piece of the body, as QueryDataAvailable does, and puts up to size bytes
  // of it into buffer; read is 0 at the end of the body. A layer that can receive straight into
  // buffer does so, which spares a copy of every byte; the others call ReadBlockByCopy.
  virtual ErrorValue ReadBlock(void* buffer, size_t size, size_t& read) = 0;
};

// ReadBlock made of QueryDataAvailable and ReadData, for layers that hand the body over in
// pieces of their own.
inline ErrorValue ReadBlockByCopy(HttpRequest& request, void* buffer, size_t size, size_t& read) {
  read = 0;
  size_t available = 0;
  if (const ErrorValue error = request.QueryDataAvailable(available); !error.ok() || available == 0) return error;
  const ErrorValue error = request.ReadData(buffer, available < size ? available : size, read);
  return error.ok() && read == 0 ? HttpError(kErrorConnectionError) : error;
}

// A connection object stands for one server. Its requests are made one after another, or
// side by side from as many connections to the same server; a request whose body was read to
// its end leaves its network connection for the next request of the same object, so a series
// of requests (the ranges of one file) need not connect and start slowly each time.
class HttpConnection {
 public:
  virtual ~HttpConnection() = default;
  // method "GET" or "POST"; pathAndQuery starts with "/"; secure selects https.
  virtual std::unique_ptr<HttpRequest> OpenRequest(const std::string& method, const std::string& pathAndQuery,
                                                   bool secure, ErrorValue& error) = 0;
};

class HttpSession {
 public:
  virtual ~HttpSession() = default;
  // port 0 means the scheme's default.
  virtual std::unique_ptr<HttpConnection> Connect(const std::string& host, uint16_t port, ErrorValue& error) = 0;
};

// The body is buffered ahead of the reader up to this many bytes (plus one network chunk).
inline constexpr size_t kHttpReadAheadBytes = kDataBlockBytes;

// A session whose requests send userAgent unless a header line replaces it.
std::unique_ptr<HttpSession> OpenHttpSession(const std::string& userAgent, ErrorValue& error,
                                             const ProxySetting& proxy = {});

}  // namespace platform
