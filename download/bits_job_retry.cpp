#include "download/bits_job_retry.h"

#include "base/result_codes.h"
#include "platform/http_errors.h"

namespace {

constexpr uint32_t kFacilityMask = 0xFFFF0000u;
constexpr uint32_t kHttpFacility = 0x80190000u;  // the transfer service's HTTP statuses
constexpr uint32_t kWin32Facility = 0x80070000u;
constexpr uint32_t kAccessDenied = 5;      // ERROR_ACCESS_DENIED
constexpr uint32_t kHandleDiskFull = 39;   // ERROR_HANDLE_DISK_FULL
constexpr uint32_t kQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED

bool IsHttpStatus(int32_t code) { return (static_cast<uint32_t>(code) & kFacilityMask) == kHttpFacility; }
bool IsWin32(int32_t code) { return (static_cast<uint32_t>(code) & kFacilityMask) == kWin32Facility; }

// A full disk (or quota) and no right to write stay so however often the job resumes.
bool IsFullOrDenied(uint32_t code) {
  return code == kAccessDenied || code == kResultDiskFull || code == kHandleDiskFull || code == kQuotaExceeded;
}

std::string Reason(int32_t code) {
  if (code == 0) return "The download was interrupted";  // the job gave no error
  const uint32_t low = HresultCode(code);
  if (IsHttpStatus(code)) return "The server answered " + std::to_string(low);
  if (IsWin32(code)) {
    switch (low) {
      case platform::kErrorCannotConnect:
        return "The server cannot be reached";
      case platform::kErrorNameNotResolved:
        return "The server's name cannot be found";
      case platform::kErrorHttpTimeout:
        return "The server does not answer";
      case platform::kErrorConnectionError:
        return "The connection to the server was lost";
      case platform::kErrorSecureFailure:
        return "No secure connection to the server could be made";
      case platform::kErrorInvalidServerResponse:
        return "The server's answer could not be read";
      default:
        break;
    }
  }
  return "The download failed (" + FormatHresult(static_cast<uint32_t>(code)) + ")";
}

}  // namespace

bool IsDefiniteJobFailure(int32_t errorCode, int resumesMade) {
  const uint32_t low = HresultCode(errorCode);
  if (IsWin32(errorCode)) return IsFullOrDenied(low);
  if (!IsHttpStatus(errorCode)) return false;
  const bool refusal = low == 401 || low == 403 || low == 404 || low == 410;
  return refusal && resumesMade >= kRefusalResumes;
}

std::string RetryNotice(int32_t errorCode, uint32_t pauseMs, int attempt, int attempts) {
  const uint32_t seconds = (pauseMs + 999) / 1000;
  return Reason(errorCode) + "; trying again in " + std::to_string(seconds) + " s (attempt " + std::to_string(attempt) +
         " of " + std::to_string(attempts) + ")";
}
