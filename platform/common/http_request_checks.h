// What both HTTP backends refuse before a request reaches their library, with the same code,
// and how both write a host into a URL or a connection.
#pragma once

#include <cstdint>
#include <string>

#include "platform/http_errors.h"

namespace platform {

// Connect's host: 0, or kErrorInvalidUrl for an empty name.
inline uint32_t CheckConnectHost(const std::string& host) { return host.empty() ? kErrorInvalidUrl : 0; }

// OpenRequest's method and target: 0, or kErrorInvalidUrl for an empty method or a target that
// does not start with "/".
inline uint32_t CheckRequestTarget(const std::string& method, const std::string& pathAndQuery) {
  return method.empty() || pathAndQuery.empty() || pathAndQuery.front() != '/' ? kErrorInvalidUrl : 0;
}

// IPv6 literals are written in brackets, as in a URL.
inline std::string BracketedHost(const std::string& host) {
  return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

}  // namespace platform
