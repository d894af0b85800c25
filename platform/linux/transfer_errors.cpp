#include "platform/linux/transfer_errors.h"

#include "platform/http_errors.h"
#include "platform/linux/curl_errors.h"
#include "platform/proxy_setting.h"

namespace platform {

bool IsTransientCurlFailure(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM:
    // A failed TLS handshake may pass, but a certificate that fails verification has its own code
    // and falls to the default.
    case CURLE_SSL_CONNECT_ERROR:
      return true;
    // Unlisted codes count as lasting, so a code must be added above before its failures can be
    // retried.
    default:
      return false;
  }
}

std::string DescribeCurlFailure(uint32_t error, CURLcode code, const std::string& detail) {
  std::string text;
  switch (error) {
    case kErrorHttpTimeout: text = "The operation timed out"; break;
    case kErrorInvalidUrl: text = "The URL is invalid"; break;
    case kErrorUnrecognizedScheme: text = "The URL does not use http or https"; break;
    case kErrorNameNotResolved: text = "The server name could not be resolved"; break;
    case kErrorCannotConnect: text = "A connection with the server could not be established"; break;
    case kErrorConnectionError: text = "The connection with the server was reset or terminated"; break;
    case kErrorInvalidServerResponse: text = "The server returned an invalid or unrecognized response"; break;
    case kErrorRedirectFailed: text = "The redirection failed"; break;
    case kErrorSecureFailure: text = "A secure connection with the server could not be established"; break;
    case kErrorHeaderSizeOverflow: text = "The server sent a header larger than allowed"; break;
    default: text = "The transfer failed"; break;
  }
  // The texts above carry no full stop because the detail follows: a timeout with empty detail
  // reads "The operation timed out (Timeout was reached)."
  return text + " (" + (detail.empty() ? std::string(curl_easy_strerror(code)) : detail) + ").";
}

namespace {

const char* ReasonPhrase(long status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Null means no phrase is known, which the caller must test before appending: 418 gives just
    // "The server returned HTTP status 418."
    default: return nullptr;
  }
}

}  // namespace

std::string DescribeHttpStatus(long status) {
  if (status == 407) return std::string(kProxyAuthenticationMessage) + ".";
  std::string text = "The server returned HTTP status " + std::to_string(status);
  if (const char* phrase = ReasonPhrase(status)) text += std::string(" (") + phrase + ")";
  return text + ".";
}

}  // namespace platform
