// Background transfer jobs: a named download job with one file that a worker of the service
// fetches on its own, resumes after network errors and hands over on Complete.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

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

// Result codes of the operations (HRESULT form: 0 success, negative failure).
inline constexpr int32_t kTransferOk = 0;
inline constexpr int32_t kTransferInvalidState = static_cast<int32_t>(0x80200002u);
inline constexpr int32_t kTransferNoFile = static_cast<int32_t>(0x80200003u);
inline constexpr int32_t kTransferNoErrorInfo = static_cast<int32_t>(0x8020000Fu);
inline constexpr int32_t kTransferInvalidArgument = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kTransferNotImplemented = static_cast<int32_t>(0x80004001u);  // E_NOTIMPL

// BytesTotal while the size of the file is not known yet.
inline constexpr uint64_t kTransferSizeUnknown = UINT64_MAX;

struct TransferProgress {
  uint64_t bytesTotal = kTransferSizeUnknown;
  uint64_t bytesTransferred = 0;
};

// Why a job is in ERROR or TRANSIENT_ERROR: an HRESULT (0x801900xx for an HTTP status,
// 0x80070000 | code for a network or file error) and a readable text (may be empty).
struct TransferError {
  int32_t code = 0;
  std::string description;
};

class TransferJob {
 public:
  virtual ~TransferJob() = default;

  // The job's one file: remote URL (http or https) and local path.
  virtual int32_t AddFile(const std::string& url, const std::string& localPath) = 0;
  // The proxy of the job's requests (before the first Resume); a new job goes straight to the
  // server. A proxy's 407 or 502 puts the job in ERROR with that HTTP status.
  virtual int32_t SetProxy(const ProxySetting& proxy) = 0;
  // Extra request header lines, each "Name: value" and ended by CR LF.
  virtual int32_t SetCustomHeaders(const std::string& headerBlock) = 0;
  // Starts the transfer, or retries it after an error.
  virtual int32_t Resume() = 0;
  // May wait briefly (100 ms) for a change: while the job connects, and when the state was
  // read less than that ago, so a caller polling without pause does not spin.
  virtual int32_t GetState(uint32_t& state) = 0;
  virtual int32_t GetProgress(TransferProgress& progress) = 0;
  // Waits up to ms while the job stays in state, ending early when it leaves it or cancel is
  // set, so a caller that pauses between polls of a waiting job sees a change at once (a small
  // file can be done before a fixed pause would end). kTransferNotImplemented, at once, when
  // the service has no such wait: the caller pauses on its own.
  virtual int32_t WaitWhileInState(uint32_t state, uint32_t ms, const std::atomic<bool>& cancel) = 0;
  // The last error of the job; it stays readable after Resume until bytes flow again.
  // kTransferNoErrorInfo when there is none.
  virtual int32_t GetError(TransferError& error) = 0;
  // Moves the transferred file into place; only in TRANSFERRED.
  virtual int32_t Complete() = 0;
  // Stops the transfer and deletes what it wrote.
  virtual int32_t Cancel() = 0;
  // Asks the job to compute the SHA-256 of its file while it writes it, before the first
  // Resume, so the finished file need not be read again. kTransferNotImplemented when the
  // service hands over files it has not hashed.
  virtual int32_t HashWhileWriting() = 0;
  // After Complete: the SHA-256 of the file moved into place (64 lower-case hexadecimal digits);
  // kTransferNotImplemented (and hexDigest empty) when the job has not hashed it.
  virtual int32_t GetFileSha256(std::string& hexDigest) = 0;
};

class TransferService {
 public:
  virtual ~TransferService() = default;
  // The job connects directly until SetProxy says otherwise: a backend whose service would use
  // the system's proxy settings turns them off here, before the job is handed out.
  virtual int32_t CreateJob(const std::string& displayName, std::unique_ptr<TransferJob>& job) = 0;
};

// The service of this platform: 0, or the HRESULT of the failure (service is then empty).
// On Windows the service and its jobs belong to the thread that created the service: COM is
// initialised there as long as any of them lives, and they are used and ended there.
int32_t CreateTransferService(std::unique_ptr<TransferService>& service);

}  // namespace platform
