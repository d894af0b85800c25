// How failures of a transfer job read: HRESULTs of Windows and WinHTTP codes, whether a
// network failure may pass, and readable descriptions.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "base/result_codes.h"

namespace platform {

// True for network failures that a later attempt may not meet again (the job goes to
// TRANSIENT_ERROR); everything else puts it in ERROR.
bool IsTransientCurlFailure(CURLcode code);

// "The connection with the server was reset or terminated (detail)." for the WinHTTP code
// error that code maps to; detail is curl's error buffer, or curl's own text when that is empty.
std::string DescribeCurlFailure(uint32_t error, CURLcode code, const std::string& detail);

// "The server returned HTTP status 404 (Not Found)."
std::string DescribeHttpStatus(long status);

}  // namespace platform
