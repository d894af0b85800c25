// Background transfer jobs: a named download job with one file that a worker of the service
// fetches on its own, resumes after network errors and hands over on Complete.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error_value.h"
#include "platform/proxy_setting.h"

namespace platform {

// Job states, numbered as the engine expects them; GetState may also report larger values
// (a fake in the tests does), which the engine treats as unknown.
enum TransferJobState : uint32_t {
  kJobQueued = 0,
  kJobConnecting = 1,
  kJobTransferring = 2,
  kJobSuspended = 3,
  kJobError = 4,
  kJobTransientError = 5,
  kJobTransferred = 6,
  kJobAcknowledged = 7,
  kJobCancelled = 8,
};

// What the operations return: the service's HRESULT as a value (ErrorFromHresult), so code is
// what the page sees, kind tells an HTTP status or a Windows code, and HresultOf gives the
// HRESULT back for the texts and the log.
inline constexpr ErrorValue kTransferOk{};
inline constexpr ErrorValue kTransferInvalidState = ErrorFromHresult(static_cast<int32_t>(0x80200002u));
inline constexpr ErrorValue kTransferNoFile = ErrorFromHresult(static_cast<int32_t>(0x80200003u));
inline constexpr ErrorValue kTransferNoErrorInfo = ErrorFromHresult(static_cast<int32_t>(0x8020000Fu));
inline constexpr ErrorValue kTransferInvalidArgument = ErrorFromHresult(static_cast<int32_t>(0x80070057u));
inline constexpr ErrorValue kTransferNotImplemented = ErrorFromHresult(static_cast<int32_t>(kHresultNotImplemented));

// BytesTotal while the size of the file is not known yet.
inline constexpr uint64_t kTransferSizeUnknown = UINT64_MAX;

struct TransferProgress {
  uint64_t bytesTotal = kTransferSizeUnknown;
  uint64_t bytesTransferred = 0;
};

// Why a job is in ERROR or TRANSIENT_ERROR: the failure (kind kHttpStatus for an HTTP status,
// kSystem or kHttp for a file or network error; HresultOf gives 0x801900xx or 0x8007xxxx) and
// a readable text (may be empty).
struct TransferError {
  ErrorValue reason;
  std::string description;
};

class TransferJob {
 public:
  virtual ~TransferJob() = default;

  // The job's one file: remote URL (http or https) and local path.
  virtual ErrorValue AddFile(const std::string& url, const std::string& localPath) = 0;
  // The proxy of the job's requests (before the first Resume); a new job goes straight to the
  // server. A proxy's 407 or 502 puts the job in ERROR with that HTTP status.
  virtual ErrorValue SetProxy(const ProxySetting& proxy) = 0;
  // Extra request header lines, each "Name: value" and ended by CR LF.
  virtual ErrorValue SetCustomHeaders(const std::string& headerBlock) = 0;
  // Starts the transfer, or retries it after an error.
  virtual ErrorValue Resume() = 0;
  // May wait briefly (100 ms) for a change: while the job connects, and when the state was
  // read less than that ago, so a caller polling without pause does not spin.
  virtual ErrorValue GetState(uint32_t& state) = 0;
  virtual ErrorValue GetProgress(TransferProgress& progress) = 0;
  // Waits up to ms while the job stays in state, ending early when it leaves it or cancel is
  // set, so a caller that pauses between polls of a waiting job sees a change at once (a small
  // file can be done before a fixed pause would end). kTransferNotImplemented, at once, when
  // the service has no such wait: the caller pauses on its own.
  virtual ErrorValue WaitWhileInState(uint32_t state, uint32_t ms, const std::atomic<bool>& cancel) = 0;
  // The last error of the job; it stays readable after Resume until bytes flow again.
  // kTransferNoErrorInfo when there is none.
  virtual ErrorValue GetError(TransferError& error) = 0;
  // Moves the transferred file into place; only in TRANSFERRED.
  virtual ErrorValue Complete() = 0;
  // Stops the transfer and deletes what it wrote.
  virtual ErrorValue Cancel() = 0;
  // Asks the job to compute the SHA-256 of its file while it writes it, before the first
  // Resume, so the finished file need not be read again. kTransferNotImplemented when the
  // service hands over files it has not hashed.
  virtual ErrorValue HashWhileWriting() = 0;
  // After Complete: the SHA-256 of the file moved into place (64 lower-case hexadecimal digits);
  // kTransferNotImplemented (and hexDigest empty) when the job has not hashed it.
  virtual ErrorValue GetFileSha256(std::string& hexDigest) = 0;
};

class TransferService {
 public:
  virtual ~TransferService() = default;
  // The job connects directly until SetProxy says otherwise: a backend whose service would use
  // the system's proxy settings turns them off here, before the job is handed out.
  virtual ErrorValue CreateJob(const std::string& displayName, std::unique_ptr<TransferJob>& job) = 0;
};

// The service of this platform: success, or the failure (service is then empty).
// On Windows the service and its jobs belong to the thread that created the service: COM is
// initialised there as long as any of them lives, and they are used and ended there.
ErrorValue CreateTransferService(std::unique_ptr<TransferService>& service);

}  // namespace platform
