// Maps libcurl results onto the WinHTTP error codes of http_errors.h. Shared by every layer
// that runs transfers on libcurl.
#pragma once

#include <curl/curl.h>

#include <cstdint>

#include "base/error_value.h"

namespace platform {

// 0 for CURLE_OK.
uint32_t WinHttpErrorFromCurl(CURLcode code);

// The same code as a value, the CURLcode beside it.
ErrorValue HttpErrorFromCurl(CURLcode code);

}  // namespace platform
