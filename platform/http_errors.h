// The WinHTTP error codes the HTTP layers report (the numbers callers and pages know).
#pragma once

#include <cstdint>

#include "base/error_value.h"

namespace platform {

inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorHttpTimeout = 12002;           // ERROR_WINHTTP_TIMEOUT
inline constexpr uint32_t kErrorHttpInternal = 12004;          // ERROR_WINHTTP_INTERNAL_ERROR
inline constexpr uint32_t kErrorInvalidUrl = 12005;            // ERROR_WINHTTP_INVALID_URL
inline constexpr uint32_t kErrorUnrecognizedScheme = 12006;    // ERROR_WINHTTP_UNRECOGNIZED_SCHEME
inline constexpr uint32_t kErrorNameNotResolved = 12007;       // ERROR_WINHTTP_NAME_NOT_RESOLVED
inline constexpr uint32_t kErrorOperationCancelled = 12017;    // ERROR_WINHTTP_OPERATION_CANCELLED
inline constexpr uint32_t kErrorIncorrectHandleState = 12019;  // ERROR_WINHTTP_INCORRECT_HANDLE_STATE
inline constexpr uint32_t kErrorCannotConnect = 12029;         // ERROR_WINHTTP_CANNOT_CONNECT
inline constexpr uint32_t kErrorConnectionError = 12030;       // ERROR_WINHTTP_CONNECTION_ERROR
inline constexpr uint32_t kErrorResendRequest = 12032;         // ERROR_WINHTTP_RESEND_REQUEST
inline constexpr uint32_t kErrorClientAuthCertNeeded = 12044;  // ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED
inline constexpr uint32_t kErrorInvalidServerResponse = 12152; // ERROR_WINHTTP_INVALID_SERVER_RESPONSE
inline constexpr uint32_t kErrorInvalidHeader = 12153;         // ERROR_WINHTTP_INVALID_HEADER
inline constexpr uint32_t kErrorRedirectFailed = 12156;        // ERROR_WINHTTP_REDIRECT_FAILED
inline constexpr uint32_t kErrorSecureFailure = 12175;         // ERROR_WINHTTP_SECURE_FAILURE
inline constexpr uint32_t kErrorSecureChannel = 12157;         // ERROR_WINHTTP_SECURE_CHANNEL_ERROR
inline constexpr uint32_t kErrorHeaderSizeOverflow = 12183;    // ERROR_WINHTTP_HEADER_SIZE_OVERFLOW

// A WinHTTP error code of the list above as a value: 0 is success, the cancel code is
// kCancelled. system: the backend's own number behind it (a CURLcode, WinHTTP's or winsock's
// error), 0 when the layer chose the code itself.
constexpr ErrorValue HttpError(uint32_t code, int64_t system = 0) {
  if (code == 0) return ErrorValue{};
  return ErrorValue{code, system, code == kErrorOperationCancelled ? ErrorKind::kCancelled : ErrorKind::kHttp};
}

}  // namespace platform
