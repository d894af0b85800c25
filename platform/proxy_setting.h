// Which proxy a transfer goes through: none (straight to the server), the system's, or one
// named by an http URL. HTTPS through a proxy always tunnels with CONNECT.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class HttpProxy {
  kNone,      // straight to the server
  kSystem,    // the system's proxy settings: WinHTTP's default proxy and BITS's pre-configured
              // one, on Linux libcurl's proxy variables (https_proxy, http_proxy, no_proxy)
  kExplicit,  // the proxy named by host and port below
};

struct ProxySetting {
  ProxySetting() = default;
  ProxySetting(HttpProxy chosen) : mode(chosen) {}  // NOLINT: a mode alone is a whole setting

  HttpProxy mode = HttpProxy::kNone;
  // kExplicit only. host as written, without brackets for IPv6 literals.
  std::string host;
  uint16_t port = 0;
  // Basic credentials for the proxy, from the running user's own store (proxy_credentials.h),
  // never from the product's settings; never written to a log.
  std::string user;
  std::string password;
};

// What a proxy's 407 says, on either transfer: distinct from a server's refusal.
inline constexpr char kProxyAuthenticationMessage[] =
    "The proxy server refused the request: it asks for a user name and password (HTTP status 407)";

// Reads the product's "proxy" text: "none", "system" or "http://host:port" (an optional "/"
// after the port). False with a readable problem for anything else; a URL carrying a user name
// or password is refused with a problem that says where credentials come from and never
// repeats them (the product's files are readable by anyone).
bool ParseProxySetting(std::string_view text, ProxySetting& proxy, std::string& problem);

// "none", "system" or "http://host:port": what a log line may say of the setting.
std::string ProxyForLog(const ProxySetting& proxy);

// "host:port" with IPv6 literals bracketed, as proxy names are written.
std::string ProxyHostAndPort(const ProxySetting& proxy);

}  // namespace platform
