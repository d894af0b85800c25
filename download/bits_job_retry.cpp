#include "download/bits_job_retry.h"

#include "base/result_codes.h"
#include "platform/http_errors.h"

namespace {

constexpr uint32_t kAccessDenied = 5;      // ERROR_ACCESS_DENIED
constexpr uint32_t kHandleDiskFull = 39;   // ERROR_HANDLE_DISK_FULL
constexpr uint32_t kQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED

// A Windows or WinHTTP code (the service wraps both as 0x8007xxxx and cannot tell them apart).
bool IsWindowsCode(const ErrorValue& error) {
  return error.kind == ErrorKind::kSystem || error.kind == ErrorKind::kHttp || error.kind == ErrorKind::kCancelled;
}

// A full disk (or quota) and no right to write stay so however often the job resumes.
bool IsFullOrDenied(uint32_t code) {
  return code == kAccessDenied || code == kResultDiskFull || code == kHandleDiskFull || code == kQuotaExceeded;
}

std::string Reason(const ErrorValue& error) {
  if (error.ok()) return "The download was interrupted";  // the job gave no error
  if (error.kind == ErrorKind::kHttpStatus) return "The server answered " + std::to_string(error.code);
  if (IsWindowsCode(error)) {
    switch (error.code) {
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
  return "The download failed (" + FormatHresult(static_cast<uint32_t>(HresultOf(error))) + ")";
}

}  // namespace

bool IsDefiniteJobFailure(const ErrorValue& error, int resumesMade) {
  if (IsWindowsCode(error)) return IsFullOrDenied(error.code);
  if (error.kind != ErrorKind::kHttpStatus) return false;
  const uint32_t status = error.code;
  const bool refusal = status == 401 || status == 403 || status == 404 || status == 410;
  return refusal && resumesMade >= kRefusalResumes;
}

std::string RetryNotice(const ErrorValue& error, uint32_t pauseMs, int attempt, int attempts) {
  const uint32_t seconds = (pauseMs + 999) / 1000;
  return Reason(error) + "; trying again in " + std::to_string(seconds) + " s (attempt " + std::to_string(attempt) +
         " of " + std::to_string(attempts) + ")";
}
