// How failures of a transfer job read: HRESULTs of Windows and WinHTTP codes, whether a
// network failure may pass, and readable descriptions.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace platform {

// HRESULT_FROM_WIN32 of a Windows error code.
constexpr int32_t HresultFromWin32(uint32_t code) {
  return code == 0 ? 0 : static_cast<int32_t>((code & 0xFFFFu) | 0x80070000u);
}

// HTTP status as the service reports it: 0x80190000 | status.
constexpr int32_t HresultForHttpStatus(long status) {
  return static_cast<int32_t>(0x80190000u | (static_cast<uint32_t>(status) & 0xFFFFu));
}

// True for network failures that a later attempt may not meet again (the job goes to
// TRANSIENT_ERROR); everything else puts it in ERROR.
bool IsTransientCurlFailure(CURLcode code);

// "The connection with the server was reset or terminated (detail)." for the WinHTTP code
// error that code maps to; detail is curl's error buffer, or curl's own text when that is empty.
std::string DescribeCurlFailure(uint32_t error, CURLcode code, const std::string& detail);

// "The server returned HTTP status 404 (Not Found)."
std::string DescribeHttpStatus(long status);

}  // namespace platform
