// The options every libcurl transfer of the program carries: http and https only (redirects
// included), TLS peers and host names verified, the CA bundle setting, no proxy, no signals.
#pragma once

#include <curl/curl.h>

namespace platform {

// The file named by VRH_CA_BUNDLE (when set and not empty) replaces the default bundle.
inline constexpr char kCaBundleSetting[] = "VRH_CA_BUNDLE";

// CURLE_OK or the first option curl refused.
CURLcode ApplySafeTransferOptions(CURL* easy);

// For a transfer that starts on https: redirects may lead only to https, never down to http.
CURLcode KeepRedirectsSecure(CURL* easy);

// Calls curl_global_init once per process (thread-safe).
bool EnsureCurlInitialized();

}  // namespace platform
