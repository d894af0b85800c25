// The in-process transfer service: each job has one worker thread that runs its requests on
// libcurl into a temporary file beside the destination.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/block_size.h"
#include "base/paths.h"
#include "base/result_codes.h"
#include "platform/background_sha256.h"
#include "platform/linux/curl_options.h"
#include "platform/linux/errno_codes.h"
#include "platform/linux/transfer_attempt.h"
#include "platform/linux/transfer_errors.h"
#include "platform/linux/unique_fd.h"
#include "platform/transfer_service.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A caller that reads the state without pause gets at most one answer per interval unless
// the state changes; a caller that pauses itself is never held up.
constexpr auto kStateReadInterval = std::chrono::milliseconds(100);
// How soon a wait for a state change notices the caller's cancel flag.
constexpr auto kCancelCheckInterval = std::chrono::milliseconds(20);
constexpr ErrorValue kOutOfMemory = ErrorFromHresult(static_cast<int32_t>(0x8007000Eu));
constexpr ErrorValue kFailed = ErrorFromHresult(kHresultFail);
// Bytes written and hashed at a time when the job hashes its file.
constexpr size_t kHashBlockBytes = kDataBlockBytes;

class CurlTransferJob final : public TransferJob {
 public:
  CurlTransferJob() : multi_(curl_multi_init()) {}
  ~CurlTransferJob() override {
    Shut(/*deleteTemporary=*/true);
    if (multi_) curl_multi_cleanup(multi_);
  }
  CurlTransferJob(const CurlTransferJob&) = delete;
  CurlTransferJob& operator=(const CurlTransferJob&) = delete;

  ErrorValue AddFile(const std::string& url, const std::string& localPath) override {
    std::lock_guard lock(mutex_);
    if (hasFile_) return kTransferInvalidState;  // one file per job
    if (localPath.empty() || LeafName(localPath).empty()) return kTransferInvalidArgument;
    // The URL is judged by the first request, so an unusable one ends in ERROR with its reason.
    url_ = url;
    localPath_ = localPath;
    hasFile_ = true;
    return kTransferOk;
  }

  ErrorValue SetProxy(const ProxySetting& proxy) override {
    std::lock_guard lock(mutex_);
    proxy_ = proxy;
    return kTransferOk;
  }

  ErrorValue SetCustomHeaders(const std::string& headerBlock) override {
    std::lock_guard lock(mutex_);
    headerLines_ = SplitHeaderBlock(headerBlock);
    return kTransferOk;
  }

  ErrorValue Resume() override {
    std::lock_guard lock(mutex_);
    switch (state_) {
      case kJobSuspended:
      case kJobError:
      case kJobTransientError:
        break;
      case kJobAcknowledged:
      case kJobCancelled:
        return kTransferInvalidState;
      default:
        return kTransferOk;  // already on its way
    }
    if (!hasFile_) return kTransferNoFile;
    if (!worker_.joinable()) {
      try {
        worker_ = std::thread([this] { WorkerLoop(); });
      } catch (const std::system_error&) {
        return kOutOfMemory;
      }
    }
    runRequested_ = true;
    SetState(kJobQueued);
    workRequested_.notify_all();
    return kTransferOk;
  }

  ErrorValue GetState(uint32_t& state) override {
    std::unique_lock lock(mutex_);
    if (state_ == kJobQueued || state_ == kJobConnecting) {
      // Connecting takes a moment; an answer after it spares the caller a pause.
      stateChanged_.wait_for(lock, kStateReadInterval,
                             [this] { return state_ != kJobQueued && state_ != kJobConnecting; });
    } else {
      stateChanged_.wait_until(lock, lastStateRead_ + kStateReadInterval,
                               [this] { return state_ != lastStateReported_; });
    }
    lastStateReported_ = state_;
    lastStateRead_ = Clock::now();
    state = state_;
    return kTransferOk;
  }

  ErrorValue WaitWhileInState(uint32_t state, uint32_t ms, const std::atomic<bool>& cancel) override {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(mutex_);
    // cancel is set by the caller's side without telling this job: looked at in short steps.
    while (state_ == state && !cancel.load()) {
      const Clock::time_point now = Clock::now();
      if (now >= end) break;
      stateChanged_.wait_until(lock, std::min(end, now + kCancelCheckInterval), [&] { return state_ != state; });
    }
    return kTransferOk;
  }

  ErrorValue GetProgress(TransferProgress& progress) override {
    progress.bytesTotal = counters_.total.load();
    progress.bytesTransferred = counters_.transferred.load();
    return kTransferOk;
  }

  ErrorValue GetError(TransferError& error) override {
    std::lock_guard lock(mutex_);
    if (!hasError_) return kTransferNoErrorInfo;
    error = error_;
    return kTransferOk;
  }

  ErrorValue Complete() override {
    std::lock_guard control(controlMutex_);
    {
      std::lock_guard lock(mutex_);
      if (state_ != kJobTransferred) return kTransferInvalidState;
    }
    StopWorker();
    tempFile_.Reset();
    if (std::rename(tempPath_.c_str(), localPath_.c_str()) != 0) {
      return ErrorFromErrno(errno);  // the temporary file stays for Cancel
    }
    tempPath_.clear();
    std::lock_guard lock(mutex_);
    SetState(kJobAcknowledged);
    return kTransferOk;
  }

  ErrorValue HashWhileWriting() override {
    std::lock_guard lock(mutex_);
    if (worker_.joinable() || state_ != kJobSuspended) return kTransferInvalidState;  // bytes may have flowed
    if (!digest_) digest_ = std::make_unique<BackgroundSha256>(kHashBlockBytes);
    return kTransferOk;
  }

  ErrorValue GetFileSha256(std::string& hexDigest) override {
    std::lock_guard control(controlMutex_);
    hexDigest.clear();
    {
      std::lock_guard lock(mutex_);
      if (!digest_) return kTransferNotImplemented;
      if (state_ != kJobAcknowledged) return kTransferInvalidState;
    }
    // The worker has stopped: the digest is this caller's alone now.
    if (fileDigest_.empty()) fileDigest_ = digest_->HexDigest();
    hexDigest = fileDigest_;
    return hexDigest.empty() ? kFailed : kTransferOk;
  }

  ErrorValue Cancel() override {
    std::lock_guard control(controlMutex_);
    {
      std::lock_guard lock(mutex_);
      if (state_ == kJobAcknowledged || state_ == kJobCancelled) return kTransferInvalidState;
    }
    Shut(/*deleteTemporary=*/true);
    std::lock_guard lock(mutex_);
    SetState(kJobCancelled);
    return kTransferOk;
  }

 private:
  // Caller holds mutex_.
  void SetState(uint32_t state) {
    state_ = state;
    stateChanged_.notify_all();
  }

  void StopWorker() {
    {
      std::lock_guard lock(mutex_);
      stopWorker_ = true;
      abort_ = true;
    }
    workRequested_.notify_all();
    // A request waiting on a silent server sees the abort now, not at its next poll.
    if (multi_) curl_multi_wakeup(multi_);
    if (worker_.joinable()) worker_.join();
  }

  void Shut(bool deleteTemporary) {
    StopWorker();
    tempFile_.Reset();
    if (deleteTemporary && !tempPath_.empty()) {
      unlink(tempPath_.c_str());
      tempPath_.clear();
    }
  }

  // Worker only: the temporary file is created on the first run, beside the destination, with
  // a name nobody else can have taken (mode 0600, exclusive create).
  bool OpenTemporary(TransferError& error) {
    if (tempFile_.get() >= 0) return true;
    const std::string folder = ParentFolder(localPath_);
    std::string path = (folder.empty() ? "." : folder) + "/." + LeafName(localPath_) + ".XXXXXX.part";
    const int fd = mkostemps(path.data(), 5, O_CLOEXEC);
    if (fd < 0) {
      const int saved = errno;
      error = {ErrorFromErrno(saved), "The temporary file beside " + localPath_ + " could not be created."};
      return false;
    }
    tempFile_.Reset(fd);
    tempPath_ = path;
    return true;
  }

  void WorkerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      workRequested_.wait(lock, [this] { return runRequested_ || stopWorker_; });
      if (stopWorker_) return;
      runRequested_ = false;
      SetState(kJobConnecting);
      AttemptRequest request{url_, headerLines_, proxy_, -1, multi_, digest_.get()};
      lock.unlock();

      AttemptResult result;
      if (!OpenTemporary(result.error)) {
        result.outcome = AttemptOutcome::kError;
      } else {
        request.fd = tempFile_.get();
        result = RunTransferAttempt(request, identity_, counters_, abort_, [this] {
          std::lock_guard inner(mutex_);
          hasError_ = false;
          if (!stopWorker_) SetState(kJobTransferring);
        });
      }

      lock.lock();
      if (stopWorker_) return;
      switch (result.outcome) {
        case AttemptOutcome::kFinished:
          SetState(kJobTransferred);
          break;
        case AttemptOutcome::kTransientError:
          error_ = result.error;
          hasError_ = true;
          SetState(kJobTransientError);
          break;
        case AttemptOutcome::kError:
        case AttemptOutcome::kAborted:
          error_ = result.error;
          hasError_ = true;
          SetState(kJobError);
          break;
      }
    }
  }

  std::mutex controlMutex_;  // one Complete or Cancel at a time
  std::mutex mutex_;         // everything below that the worker and callers share
  std::condition_variable stateChanged_;
  std::condition_variable workRequested_;
  uint32_t state_ = kJobSuspended;
  uint32_t lastStateReported_ = kJobSuspended;
  Clock::time_point lastStateRead_{};
  bool runRequested_ = false;
  bool stopWorker_ = false;
  std::atomic<bool> abort_{false};
  // The last error stays readable until bytes flow again, also after Resume.
  TransferError error_;
  bool hasError_ = false;
  bool hasFile_ = false;
  std::string url_;
  std::string localPath_;
  std::vector<std::string> headerLines_;
  ProxySetting proxy_;
  // Worker-owned while it runs; Complete and Cancel touch them after stopping it.
  UniqueFd tempFile_;
  std::string tempPath_;
  RemoteFileIdentity identity_;
  AttemptCounters counters_;
  // Set before the worker starts; fed by the worker only, read after Complete.
  std::unique_ptr<BackgroundSha256> digest_;
  std::string fileDigest_;
  CURLM* multi_;  // used by the worker only; woken from any thread
  std::thread worker_;
};

class CurlTransferService final : public TransferService {
 public:
  ErrorValue CreateJob(const std::string&, std::unique_ptr<TransferJob>& job) override {
    EnsureCurlInitialized();
    job = std::make_unique<CurlTransferJob>();
    return kTransferOk;
  }
};

}  // namespace

ErrorValue CreateTransferService(std::unique_ptr<TransferService>& service) {
  service = std::make_unique<CurlTransferService>();
  return kTransferOk;
}

}  // namespace platform
