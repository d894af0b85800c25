// The product's proxy text read into a ProxySetting; the URL rules are those of SplitUrl.
#include "platform/proxy_setting.h"

#include "base/text.h"
#include "platform/http_client.h"
#include "platform/proxy_credentials.h"

namespace platform {

// proxy is reset first and filled in only on success, so a refused text leaves it at its defaults;
// problem is written only on failure.
bool ParseProxySetting(std::string_view text, ProxySetting& proxy, std::string& problem) {
  proxy = ProxySetting{};
  if (text == "none") return true;
  if (text == "system") {
    proxy.mode = HttpProxy::kSystem;
    return true;
  }
  constexpr std::string_view kScheme = "http://";
  const std::string refused = "The proxy setting must be \"none\", \"system\" or \"http://host:port\"";
  if (text.size() < kScheme.size() || !EqualsIgnoreAsciiCase(text.substr(0, kScheme.size()), kScheme)) {
    problem = refused + " (only http proxies are supported)";
    return false;
  }
  std::string_view rest = text.substr(kScheme.size());
  const size_t authorityEnd = rest.find_first_of("/?#");
  // Only an "@" before the first "/", "?" or "#" marks credentials. The last one counts:
  // "u:p@h:8080" leaves "h:8080", and nothing before it can reach a message.
  const size_t at = rest.substr(0, authorityEnd).rfind('@');
  const bool carriesCredentials = at != std::string_view::npos;
  if (carriesCredentials) rest = rest.substr(at + 1);
  UrlParts parts;
  const bool split = SplitUrl("http://" + std::string(rest), parts) == 0;
  // The port must be written out, as SplitUrl refuses an explicit 0. "h:8080" and "h:8080/" both
  // pass; rest is searched itself because SplitUrl drops a fragment, so "h:8080#x" would look like
  // a bare host.
  const bool usable = split && parts.port != 0 && parts.pathAndQuery == "/" &&
                      rest.find_first_of("?#") == std::string_view::npos &&
                      (rest.find('/') == std::string_view::npos || rest.find('/') == rest.size() - 1);
  // Comes before the check of usable: credentials are refused even when the host and port are
  // fine.
  if (carriesCredentials) {
    // Named without the credentials, so the hint can say which entry of the store to write.
    ProxySetting named(HttpProxy::kExplicit);
    named.host = usable ? parts.host : "host";
    named.port = usable ? parts.port : 0;
    problem = "The proxy setting must not carry a user name or password (\"http://host:port\" only). " +
              ProxyCredentialStoreHint(named);
    return false;
  }
  if (!usable) {
    problem = refused + " (a host and a port, nothing after them)";
    return false;
  }
  proxy.mode = HttpProxy::kExplicit;
  proxy.host = parts.host;
  proxy.port = parts.port;
  return true;
}

std::string ProxyHostAndPort(const ProxySetting& proxy) {
  // Only an IPv6 literal has a colon in its host; without brackets its end and the port would run
  // together. "::1" with port 3128 gives "[::1]:3128".
  const bool literal6 = proxy.host.find(':') != std::string::npos;
  return (literal6 ? "[" + proxy.host + "]" : proxy.host) + ":" + std::to_string(proxy.port);
}

std::string ProxyForLog(const ProxySetting& proxy) {
  switch (proxy.mode) {
    case HttpProxy::kNone:
      return "none";
    case HttpProxy::kSystem:
      return "system";
    case HttpProxy::kExplicit:
      return "http://" + ProxyHostAndPort(proxy);
  }
  // Reached only when mode holds none of the values above.
  return "none";
}

}  // namespace platform
