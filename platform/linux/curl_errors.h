// Maps libcurl results onto the WinHTTP error codes of http_errors.h. Shared by every layer
// that runs transfers on libcurl.
#pragma once

#include <curl/curl.h>

#include <cstdint>

namespace platform {

// 0 for CURLE_OK.
uint32_t WinHttpErrorFromCurl(CURLcode code);

}  // namespace platform
