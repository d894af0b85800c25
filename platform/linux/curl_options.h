// The options every libcurl transfer of the program carries: http and https only (redirects
// included), TLS peers and host names verified, the CA bundle setting, no proxy, no signals.
#pragma once

#include <curl/curl.h>

#include "platform/proxy_setting.h"

namespace platform {

// The file named by VRH_CA_BUNDLE (when set and not empty) replaces the default bundle.
inline constexpr char kCaBundleSetting[] = "VRH_CA_BUNDLE";

// CURLE_OK or the first option curl refused.
CURLcode ApplySafeTransferOptions(CURL* easy);

// After ApplySafeTransferOptions: the proxy the transfer goes through (none leaves it off).
CURLcode ApplyProxy(CURL* easy, const ProxySetting& proxy);

// After a failed transfer: the status with which the proxy refused the CONNECT of an https
// transfer (407, 502, ...), or 0 when no proxy refused.
long ProxyRefusalStatus(CURL* easy);

// For a transfer that starts on https: redirects may lead only to https, never down to http.
CURLcode KeepRedirectsSecure(CURL* easy);

// Calls curl_global_init once per process (thread-safe).
bool EnsureCurlInitialized();

}  // namespace platform
