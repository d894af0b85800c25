// The result codes the program reports (ActionResult.result, the exit code), one name each.
// They are Windows system error codes (the page knows them by number; the Windows name is
// beside each) and the HRESULT helpers around them. The WinHTTP codes of the HTTP layers
// are in platform/http_errors.h. The page names the same codes the same way (UI/lib/results.js).
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t kResultOk = 0;
inline constexpr uint32_t kResultUnreadable = 2;            // ERROR_FILE_NOT_FOUND: archive unreadable
inline constexpr uint32_t kResultNotEnoughMemory = 8;       // ERROR_NOT_ENOUGH_MEMORY
inline constexpr uint32_t kResultIntegrityFailed = 23;      // ERROR_CRC: the archive's SHA-256 differs
inline constexpr uint32_t kResultCannotMake = 82;           // ERROR_CANNOT_MAKE: no download folder
inline constexpr uint32_t kResultInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr uint32_t kResultDiskFull = 112;            // ERROR_DISK_FULL
inline constexpr uint32_t kResultNotStarted = 120;          // start failed without an error code
inline constexpr uint32_t kResultAlreadyRunning = 183;      // ERROR_ALREADY_EXISTS: exit code of a second copy
inline constexpr uint32_t kResultNotFound = 404;            // the installer file is missing
inline constexpr uint32_t kResultFileChanged = 1006;        // ERROR_FILE_INVALID: the file changed on the server
inline constexpr uint32_t kResultInternalError = 1359;      // ERROR_INTERNAL_ERROR: failure inside a log action
inline constexpr uint32_t kResultNoSystemResources = 1450;  // ERROR_NO_SYSTEM_RESOURCES: no worker thread
inline constexpr uint32_t kResultTimeout = 1460;            // ERROR_TIMEOUT: too many transient transfer errors
inline constexpr uint32_t kResultCancelled = 1602;          // ERROR_INSTALL_USEREXIT
inline constexpr uint32_t kResultTransferFailed = 1603;     // ERROR_INSTALL_FAILURE: unknown transfer state
inline constexpr uint32_t kResultNoDetails = 1604;          // ERROR_INSTALL_SUSPEND: transfer error without details
inline constexpr uint32_t kResultEntryFailed = 1632;        // ERROR_INSTALL_TEMP_UNWRITABLE: an archive entry failed
inline constexpr uint32_t kResultNothingToExchange = 4294967295u;

// E_FAIL: a failure without a code of its own.
inline constexpr int32_t kHresultFail = static_cast<int32_t>(0x80004005u);

// "0x" and the code in upper-case hexadecimal without leading zeros (0 gives "0x0").
std::string FormatHresult(uint32_t code);

// HRESULT_FROM_WIN32: 0 stays 0, any other code becomes (code & 0xFFFF) | 0x80070000.
constexpr int32_t HresultFromWin32(uint32_t code) {
  return code == 0 ? 0 : static_cast<int32_t>((code & 0xFFFFu) | 0x80070000u);
}

// An HTTP status as the background transfer service reports it: 0x80190000 | status.
constexpr int32_t HresultForHttpStatus(long status) {
  return static_cast<int32_t>(0x80190000u | (static_cast<uint32_t>(status) & 0xFFFFu));
}

// HRESULT_CODE: the low 16 bits, which for an error wrapped from a Windows code is that code.
constexpr uint32_t HresultCode(int32_t hr) { return static_cast<uint32_t>(hr) & 0xFFFFu; }
