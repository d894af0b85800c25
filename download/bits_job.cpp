// The background transfer: one job of the transfer service, polled until it ends, resumed
// after errors with growing pauses (each announced to the page with its reason), given up at
// once on errors no resume can mend, reported per mille of the file through the progress throttle.
#include <algorithm>
#include <chrono>
#include <memory>

#include "base/result_codes.h"
#include "bridge/progress_throttle.h"
#include "diagnostics/logger.h"
#include "download/bits_job_retry.h"
#include "download/download_engine.h"
#include "download/download_headers.h"
#include "download/integrity_check.h"
#include "download/throughput.h"
#include "platform/transfer_service.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCategory[] = "Engine.Download";
constexpr char kJobName[] = "Vornhal: BITS Download";
constexpr uint32_t kPollPauseMs = 500;
constexpr uint32_t kMaxResumePauseMs = 60000;
constexpr int kErrorLimit = 20;
constexpr int kTransientLimit = 20;
constexpr int64_t kLogIntervalMs = 2000;

uint32_t ResumePauseMs(int n) {
  return std::min<uint32_t>(1000u << std::min(n, 10), kMaxResumePauseMs);
}

// The failure as the transfer service writes it (0x80190194), for the texts and the log.
std::string Hex(const ErrorValue& error) { return FormatHresult(static_cast<uint32_t>(HresultOf(error))); }

// A call that failed without saying why (or said nothing and handed nothing out).
ErrorValue FailureOf(const ErrorValue& error) { return !error.ok() ? error : ErrorFromHresult(kHresultFail); }

}  // namespace

void DownloadEngine::RunBitsJob(Clock::time_point t0) {
  std::unique_ptr<platform::TransferService> manager;
  std::unique_ptr<platform::TransferJob> job;
  // Ends the run: the job and the service go before the completion report.
  auto end = [&] {
    job.reset();
    manager.reset();
    Finish();
  };

  if (const ErrorValue error = dependencies.createTransferService(manager); !error.ok() || !manager) {
    const ErrorValue failure = FailureOf(error);
    record.result = failure.code;
    record.message = "Download manager failed to create instance." + Hex(failure) + ". ";
    end();
    return;
  }
  if (const ErrorValue error = manager->CreateJob(kJobName, job); !error.ok() || !job) {
    const ErrorValue failure = FailureOf(error);
    record.result = failure.code;
    record.message = "Download manager failed to create job, " + Hex(failure) + ". ";
    end();
    return;
  }
  job->AddFile(url, destinationPath);
  // A new job goes straight to the server; only another choice needs saying.
  if (proxy.mode != platform::HttpProxy::kNone) {
    if (const ErrorValue error = job->SetProxy(proxy); !error.ok()) {
      record.result = error.code;
      record.message = "Download manager could not set the proxy, " + Hex(error) + ". ";
      Logger::Log(LogLevel::Error, kCategory, record.message);
      job->Cancel();
      end();
      return;
    }
  }
  job->SetCustomHeaders(DownloadHeaders());
  // A service that hashes while it writes spares reading the finished file again.
  const bool serviceHashes = !expectedSha256.empty() && job->HashWhileWriting().ok();
  job->Resume();

  int errorCount = 0;
  ProgressThrottle throttle(kDownloadProgressRules);
  Clock::time_point lastLogTime = t0;
  uint64_t lastLogBytes = 0;
  // Most bytes the job has ever held: only going past it counts as recovery, so a server that
  // drops the connection and starts over every time cannot keep the job alive for ever.
  uint64_t mostBytes = 0;
  // A waiting report says why the job waits and for how long; the message is the report's only.
  auto reportWait = [&](std::string notice) {
    Logger::Log(LogLevel::Warn, kCategory, notice);
    if (!onProgress) return;
    record.message = std::move(notice);
    onProgress(record);
    record.message.clear();
  };
  auto pause = [this] { dependencies.sleep(kPollPauseMs, cancelRequested); };
  // While the job waits or connects, the pause ends as soon as its state changes: a file that
  // arrives within the pause is not left waiting for the end of it.
  auto waitingPause = [&](uint32_t state) {
    if (job->WaitWhileInState(state, kPollPauseMs, cancelRequested).kind == ErrorKind::kNotImplemented) pause();
  };

  for (;;) {
    uint32_t state = 0;
    if (const ErrorValue error = job->GetState(state); !error.ok()) {
      // A run that cannot see its job has not succeeded.
      if (record.result == 0) {
        record.result = error.code != 0 ? error.code : kResultTransferFailed;
        record.message = "Download state could not be read, " + Hex(error) + ". ";
      }
      Logger::Log(LogLevel::Error, kCategory, "BITS GetState failed, hr=" + Hex(error));
      job->Cancel();
      break;
    }
    if (cancelRequested.load()) state = platform::kJobCancelled;
    if (state > platform::kJobCancelled) {
      cancelRequested.exchange(true);
      record.result = kResultTransferFailed;
      record.message = "Download interrupted, unknown state";
      job->Cancel();  // its temporary file goes with it
      break;
    }

    if (state == platform::kJobQueued || state == platform::kJobConnecting) {
      if (onProgress) onProgress(record);
      Logger::Log(LogLevel::Debug, kCategory,
                  state == platform::kJobQueued ? "BITS state QUEUED" : "BITS state CONNECTING");
      waitingPause(state);
      continue;
    }

    if (state == platform::kJobTransferring) {
      platform::TransferProgress progress;
      if (!job->GetProgress(progress).ok()) continue;
      if (progress.bytesTransferred > mostBytes) {
        mostBytes = progress.bytesTransferred;
        if (errorCount > 0) --errorCount;
      }
      if (!onProgress || progress.bytesTotal == 0) continue;
      if (!throttle.Admit(progress.bytesTransferred, progress.bytesTotal)) continue;
      record.done = progress.bytesTransferred;
      record.todo = progress.bytesTotal;
      onProgress(record);
      const Clock::time_point now = Clock::now();
      const int64_t ms = MillisecondsBetween(lastLogTime, now);
      if (ms >= kLogIntervalMs) {
        // Signed: a transfer that starts over has fewer bytes than at the last line.
        const double bytes = static_cast<double>(progress.bytesTransferred) - static_cast<double>(lastLogBytes);
        const double inst = MegabitsPerSecond(bytes, ms);
        Logger::Log(LogLevel::Info, kCategory,
                    "InstMbps=" + FormatFloat(inst) + ", transferred=" + std::to_string(progress.bytesTransferred));
        lastLogTime = now;
        lastLogBytes = progress.bytesTransferred;
      }
      continue;
    }

    if (state == platform::kJobSuspended || state == platform::kJobError) {
      platform::TransferError error;
      const bool hasError = job->GetError(error).ok();
      // A full disk or a "not there" answer ends the run now, not after the whole schedule.
      const bool definite = hasError && IsDefiniteJobFailure(error.reason, errorCount);
      if (errorCount < kErrorLimit && !definite) {
        ++errorCount;
        const uint32_t pauseMs = ResumePauseMs(errorCount);
        reportWait(RetryNotice(hasError ? error.reason : kNoError, pauseMs, errorCount, kErrorLimit));
        dependencies.sleep(pauseMs, cancelRequested);
        job->Resume();
      } else {
        // The next poll sees cancelRequested and cancels the job.
        cancelRequested.exchange(true);
        if (hasError) {
          record.message = error.description.empty() ? "ERROR: Unknown error in the downloader" : error.description;
          record.result = error.reason.code;
          Logger::Log(LogLevel::Error, kCategory, record.message + ", hr=" + Hex(error.reason));
        } else {
          record.message = "ERROR: Download failed (permissions or network issue)";
          record.result = kResultNoDetails;
          Logger::Log(LogLevel::Error, kCategory, record.message);
        }
      }
      pause();
      continue;
    }

    if (state == platform::kJobTransientError) {
      platform::TransferError error;
      const bool hasError = job->GetError(error).ok();
      if (errorCount < kTransientLimit) {
        const uint32_t pauseMs = ResumePauseMs(errorCount);
        reportWait(RetryNotice(hasError ? error.reason : kNoError, pauseMs, errorCount + 1, kTransientLimit));
        dependencies.sleep(pauseMs, cancelRequested);
        job->Resume();
        ++errorCount;
        pause();
        continue;
      }
      // The last attempt failed too: no pause and resume that nothing would follow.
      cancelRequested.exchange(true);
      record.result = kResultTimeout;
      record.message = "Too many transient errors, aborting download ";
      if (hasError) record.message += Hex(error.reason) + ". " + error.description;
      dependencies.sleep(kPollPauseMs, cancelRequested);
      job->Cancel();  // its temporary file goes with it
      break;
    }

    if (state == platform::kJobTransferred) {
      if (const ErrorValue error = job->Complete(); !error.ok()) {
        // The file never reached its place: that is no success.
        record.result = error.code;
        record.message = "Download could not be moved into place, " + Hex(error) + ". ";
        Logger::Log(LogLevel::Error, kCategory, record.message + destinationPath);
        job->Cancel();
        break;
      }
      record.result = 0;
      const int64_t durationMs = MillisecondsBetween(t0, Clock::now());
      platform::TransferProgress progress;
      job->GetProgress(progress);
      const double avg = MegabitsPerSecond(static_cast<double>(progress.bytesTransferred), durationMs);
      Logger::Log(LogLevel::Info, kCategory,
                  "BITS completed bytes=" + std::to_string(progress.bytesTransferred) +
                      ", durationMs=" + std::to_string(durationMs) + ", avgThroughputMbps=" + FormatFloat(avg));
      std::string digest;
      if (serviceHashes && job->GetFileSha256(digest).ok()) {
        AcceptArchiveDigest(expectedSha256, digest, destinationPath, record);
      } else {
        AcceptArchiveFile(expectedSha256, destinationPath, record);
      }
      break;
    }

    if (state == platform::kJobAcknowledged) break;

    // CANCELLED, or cancellation asked for.
    job->Cancel();
    if (record.result == 0) record.result = kResultCancelled;
    dependencies.sleep(kPollPauseMs, cancelRequested);
    break;
  }
  end();
}
