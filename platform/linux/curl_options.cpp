#include "platform/linux/curl_options.h"

#include <mutex>

#include "platform/system.h"

namespace platform {

namespace {
constexpr long kMaxRedirects = 10;
}

CURLcode ApplySafeTransferOptions(CURL* easy) {
  CURLcode code = CURLE_OK;
  // Keeps the first error only. Its argument is evaluated before the call, so the later options
  // are still set after one was refused.
  auto set = [&code](CURLcode next) {
    if (code == CURLE_OK) code = next;
  };
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  // An empty proxy name switches off proxies, also those named by the environment.
  set(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
  if (const auto bundle = GetEnv(kCaBundleSetting); bundle && !bundle->empty()) {
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, bundle->c_str()));
  }
  return code;
}

CURLcode ApplyProxy(CURL* easy, const ProxySetting& proxy) {
  if (proxy.mode == HttpProxy::kNone) return CURLE_OK;
  // The proxy's answer to CONNECT is not the server's response: its headers stay out of the
  // header callbacks, and a refusal is read from CURLINFO_HTTP_CONNECTCODE.
  if (const CURLcode code = curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L); code != CURLE_OK) return code;
  switch (proxy.mode) {
    case HttpProxy::kNone:
      return CURLE_OK;
    // No proxy name: libcurl takes the one the environment's proxy variables give.
    case HttpProxy::kSystem:
      return curl_easy_setopt(easy, CURLOPT_PROXY, nullptr);
    case HttpProxy::kExplicit:
      break;
  }
  CURLcode code = curl_easy_setopt(easy, CURLOPT_PROXY, ("http://" + ProxyHostAndPort(proxy)).c_str());
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  // The environment's exceptions are not asked: the product named this proxy for every host.
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  if (code == CURLE_OK && !proxy.user.empty()) {
    code = curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  return code;
}

long ProxyRefusalStatus(CURL* easy) {
  long status = 0;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &status) != CURLE_OK) return 0;
  return status >= 300 ? status : 0;
}

CURLcode KeepRedirectsSecure(CURL* easy) { return curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https"); }

bool EnsureCurlInitialized() {
  static std::once_flag once;
  static bool initialized = false;
  // The outcome is stored, so a failed start is not tried again and later calls return the same
  // false.
  std::call_once(once, [] { initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return initialized;
}

}  // namespace platform
