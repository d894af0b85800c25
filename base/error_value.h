// The one failure value the layers hand up: the result code callers and the page see, the
// system's own number beside it for the log, and what kind of failure it is. The platform
// backends build it (from errno, GetLastError, a CURLcode or an HRESULT); the engines read
// code and kind and never decode the system number.
#pragma once

#include <cstdint>

#include "base/result_codes.h"

enum class ErrorKind : uint8_t {
  kNone,            // success: code 0
  kSystem,          // code: a Windows system error code (2, 5, 112, ...); system: errno or the Win32 error
  kHttp,            // code: a WinHTTP error code (12002, 12029, ...); system: the CURLcode or WinHTTP's own error
  kHttpStatus,      // code: the HTTP status a transfer failed on (404, 503); system: its HRESULT
  kHresult,         // code: an HRESULT's low 16 bits; system: the HRESULT
  kCancelled,       // the caller's cancel ended the call; code: the layer's cancel code (12017, 1602)
  kNotImplemented,  // the backend has no such operation (E_NOTIMPL); the caller does without it
};

struct ErrorValue {
  uint32_t code = 0;
  int64_t system = 0;
  ErrorKind kind = ErrorKind::kNone;

  constexpr bool ok() const { return kind == ErrorKind::kNone; }
  friend constexpr bool operator==(const ErrorValue&, const ErrorValue&) = default;
};

inline constexpr ErrorValue kNoError{};

// A Windows system error code; 0 is success. system is the number the system gave (errno, the
// Win32 error), 0 when the program chose the code itself.
constexpr ErrorValue SystemError(uint32_t code, int64_t system = 0) {
  return code == 0 ? ErrorValue{} : ErrorValue{code, system, ErrorKind::kSystem};
}

inline constexpr uint32_t kHresultNotImplemented = 0x80004001u;  // E_NOTIMPL
inline constexpr uint32_t kHresultFacilityMask = 0xFFFF0000u;
inline constexpr uint32_t kHresultWin32Facility = 0x80070000u;
inline constexpr uint32_t kHresultHttpFacility = 0x80190000u;  // the transfer service's HTTP statuses

// An HRESULT as a value: success for 0 and above; a wrapped Windows code (0x8007xxxx) is that
// code, an HTTP status of the transfer service (0x801900xx) that status, E_NOTIMPL "not
// implemented", any other its low 16 bits. The HRESULT itself stays in system.
constexpr ErrorValue ErrorFromHresult(int32_t hr) {
  if (hr >= 0) return ErrorValue{};
  const uint32_t bits = static_cast<uint32_t>(hr);
  ErrorKind kind = ErrorKind::kHresult;
  if (bits == kHresultNotImplemented) {
    kind = ErrorKind::kNotImplemented;
  } else if ((bits & kHresultFacilityMask) == kHresultWin32Facility) {
    kind = ErrorKind::kSystem;
  } else if ((bits & kHresultFacilityMask) == kHresultHttpFacility) {
    kind = ErrorKind::kHttpStatus;
  }
  return ErrorValue{HresultCode(hr), hr, kind};
}

// An HTTP status a transfer failed on, as the transfer service reports it (0x80190000 | status).
constexpr ErrorValue ErrorFromHttpStatus(long status) { return ErrorFromHresult(HresultForHttpStatus(status)); }

// The HRESULT a value stands for, as the transfer service writes its errors (0x80070070,
// 0x80190194): what the program's transfer texts and logs show.
constexpr int32_t HresultOf(const ErrorValue& error) {
  switch (error.kind) {
    case ErrorKind::kNone:
      return 0;
    case ErrorKind::kHttpStatus:
      return HresultForHttpStatus(error.code);
    case ErrorKind::kHresult:
      return static_cast<int32_t>(error.system);
    case ErrorKind::kNotImplemented:
      return static_cast<int32_t>(kHresultNotImplemented);
    default:
      return HresultFromWin32(error.code);
  }
}
