/*
 * Prepares libcurl for the process and sets the shared options on a transfer's handle.
 * KeepRedirectsSecure overwrites the redirect protocols set by ApplySafeTransferOptions, so it
 * must be called after it.
 */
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
