// URL splitting for the HTTP layers: absolute http and https URLs only.
#include <string_view>
#include <utility>

#include "base/text.h"
#include "platform/http_client.h"

namespace platform {

namespace {

constexpr size_t kMaxHostLength = 255;

// Takes an unsigned char so that bytes from 0x80 up pass; only control characters, the space and
// DEL are refused.
bool IsUrlByte(unsigned char c) { return c > 0x20 && c != 0x7F; }

// The length limit refuses padded forms too: "000080" fails though its value is 80. port is
// written only on success.
bool ParsePort(std::string_view text, uint16_t& port) {
  uint64_t value = 0;
  if (text.size() > 5 || !ParseDecimal(text, value) || value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

// Cuts the URL from left to right: scheme, authority, then path and query. On an error parts may
// be partly filled, so it counts only after a return of 0.
uint32_t SplitUrl(const std::string& url, UrlParts& parts) {
  parts = UrlParts{};
  for (unsigned char c : url) {
    if (!IsUrlByte(c)) return kErrorInvalidUrl;
  }
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) {
    // A colon after some text passes for a foreign scheme: "mailto:x" and "localhost:80" give
    // kErrorUnrecognizedScheme, while "example.com" and "://x" are invalid URLs.
    return url.find(':') != std::string::npos && url.find(':') > 0 ? kErrorUnrecognizedScheme : kErrorInvalidUrl;
  }
  const std::string_view scheme(url.data(), schemeEnd);
  if (EqualsIgnoreAsciiCase(scheme, "https")) {
    parts.https = true;
  } else if (!EqualsIgnoreAsciiCase(scheme, "http")) {
    return kErrorUnrecognizedScheme;
  }

  const size_t authorityStart = schemeEnd + 3;
  size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = url.size();
  const std::string_view authority(url.data() + authorityStart, authorityEnd - authorityStart);
  // Credentials in the URL are refused rather than sent or silently dropped.
  if (authority.empty() || authority.find('@') != std::string_view::npos ||
      authority.find('\\') != std::string_view::npos) {
    return kErrorInvalidUrl;
  }

  std::string_view host = authority;
  std::string_view portText;
  bool hasPort = false;
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return kErrorInvalidUrl;
    // The host is kept without its brackets; BracketedHost puts them back where a URL needs them.
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return kErrorInvalidUrl;
      portText = rest.substr(1);
      hasPort = true;
    }
  } else {
    // The first colon ends the name, so an IPv6 literal without brackets such as "::1" leaves an
    // empty host, refused below.
    const size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      portText = authority.substr(colon + 1);
      hasPort = true;
    }
  }
  if (host.empty() || host.size() > kMaxHostLength) return kErrorInvalidUrl;
  if (hasPort && !ParsePort(portText, parts.port)) return kErrorInvalidUrl;
  parts.host = std::string(host);

  // The fragment is never sent.
  size_t pathEnd = url.find('#', authorityEnd);
  if (pathEnd == std::string::npos) pathEnd = url.size();
  const std::string_view path(url.data() + authorityEnd, pathEnd - authorityEnd);
  std::string pathAndQuery;
  pathAndQuery.reserve(path.size() + 1);
  // A request target must start with "/": an empty path becomes "/", and "?q=1" becomes "/?q=1".
  if (path.empty() || path.front() != '/') pathAndQuery.push_back('/');
  pathAndQuery.append(path.begin(), path.end());
  parts.pathAndQuery = std::move(pathAndQuery);
  return 0;
}

}  // namespace platform
