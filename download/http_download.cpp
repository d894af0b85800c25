// The direct transfer: one GET, streamed to the file in 256 KiB blocks, reported as often as
// the progress throttle lets through, send and receive retried with growing pauses.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/block_size.h"
#include "base/result_codes.h"
#include "bridge/progress_throttle.h"
#include "diagnostics/logger.h"
#include "download/answer_checks.h"
#include "download/body_reader.h"
#include "download/busy_hosts.h"
#include "download/download_engine.h"
#include "download/download_headers.h"
#include "download/integrity_check.h"
#include "download/part_prefetch.h"
#include "download/ranged_download.h"
#include "download/retry_schedule.h"
#include "download/throughput.h"
#include "download/url_for_log.h"
#include "platform/background_sha256.h"
#include "platform/background_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCategory[] = "Engine.Download";
constexpr size_t kReadBlockBytes = kDataBlockBytes;
constexpr int64_t kLogIntervalMs = 2000;

constexpr platform::HttpTimeouts kTimeouts{60000, 60000, 86400000, 86400000};

// The whole file, closed: its digest checked (when one is expected), then moved into place.
// 0 (record.result 0) or the result code of the failure, with record.message saying why.
uint32_t KeepArchive(platform::WritableFile& file, platform::BackgroundSha256* digest,
                     const std::string& expectedSha256, const std::string& path, ActionResult& record) {
  if (!AcceptArchiveDigest(expectedSha256, digest ? digest->HexDigest() : "", path, record)) {
    return record.result;
  }
  // The file takes its name only now; a folder removed meanwhile (doCleanUp) fails here.
  if (const ErrorValue keepError = file.Keep(); !keepError.ok()) {
    record.message = "The downloaded file could not be moved into place (error " + std::to_string(keepError.code) + ")";
    Logger::Log(LogLevel::Error, kCategory, record.message + ": " + path);
    return keepError.code;
  }
  record.result = 0;
  return 0;
}

void LogCompletion(Clock::time_point t0, std::optional<Clock::time_point> firstByte, uint64_t totalBytes,
                   uint64_t headerBytes, const std::string& path) {
  const int64_t durationMs = MillisecondsBetween(t0, Clock::now());
  const int64_t ttfbMs = firstByte ? MillisecondsBetween(t0, *firstByte) : -1;
  const double throughputMbps = MegabitsPerSecond(static_cast<double>(totalBytes), durationMs);
  Logger::Log(LogLevel::Info, kCategory,
              "WinHTTP completed bytes=" + std::to_string(totalBytes) + ", headerBytes=" + std::to_string(headerBytes) +
                  ", ttfbMs=" + std::to_string(ttfbMs) + ", durationMs=" + std::to_string(durationMs) +
                  ", throughputMbps=" + FormatFloat(throughputMbps));
  Logger::Log(LogLevel::Info, kCategory, "Saved to: " + path);
}

using OpenRequest = std::function<std::unique_ptr<platform::HttpRequest>(ErrorValue& error)>;

// Sends the first request until its answer's headers are in. Failures with a transient cause
// are retried with growing pauses: a failed receive reopens the request, a failed send goes
// out again on the same one. answered hears of every attempt's end (true: it failed). 0, the
// error that ended it, or kResultCancelled.
uint32_t SendWithRetries(std::unique_ptr<platform::HttpRequest>& request, const OpenRequest& open,
                         const std::function<void(bool failed)>& answered, const DownloadDependencies& dependencies,
                         const std::atomic<bool>& cancel, Clock::time_point& sent) {
  for (int attempt = 0;; ++attempt) {
    sent = Clock::now();
    ErrorValue error = request->Send();
    bool receiveFailed = false;
    if (error.ok()) {
      error = request->ReceiveResponse();
      answered(!error.ok());
      if (error.ok()) return 0;
      receiveFailed = true;
    } else {
      answered(true);
    }
    if (cancel.load()) return kResultCancelled;
    if (attempt >= kHttpRetryLimit || !IsRetryableHttpError(error.code)) return error.code;
    const uint32_t pauseMs = HttpRetryPauseMs(attempt);
    Logger::Log(LogLevel::Debug, kCategory,
                std::string(receiveFailed ? "Receive" : "Send") + " failed with " + std::to_string(error.code) +
                    ", retrying in " + std::to_string(pauseMs) + " ms");
    dependencies.sleep(pauseMs, cancel);
    if (cancel.load()) return kResultCancelled;
    if (receiveFailed) {
      request.reset();
      request = open(error);
      if (!request) return error.code;
    }
  }
}

}  // namespace

uint32_t DownloadEngine::HttpDownload() {
  Logger::Log(LogLevel::Debug, kCategory, "WinHTTP fallback starting");
  const Clock::time_point t0 = Clock::now();
  Clock::time_point lastLogTime = t0;
  Clock::time_point firstByteTime{};
  bool firstByteSeen = false;
  uint64_t totalBytes = 0;
  uint64_t headerBytes = 0;
  uint64_t lastLogBytes = 0;

  platform::UrlParts parts;
  if (const uint32_t error = platform::SplitUrl(url, parts); error != 0) return error;
  const uint16_t port = parts.port != 0 ? parts.port : (parts.https ? 443 : 80);

  ErrorValue layerError;
  std::unique_ptr<platform::HttpSession> session =
      dependencies.openHttpSession(kDownloadSessionUserAgent, proxy, layerError);
  if (!session) return !layerError.ok() ? layerError.code : platform::kErrorHttpInternal;
  std::unique_ptr<platform::HttpConnection> connection = session->Connect(parts.host, port, layerError);
  if (!connection) return !layerError.ok() ? layerError.code : platform::kErrorHttpInternal;

  const std::string headers = DownloadHeaders();
  const OpenRequest openRequest = [&](ErrorValue& openError) -> std::unique_ptr<platform::HttpRequest> {
    auto request = connection->OpenRequest("GET", parts.pathAndQuery, parts.https, openError);
    if (!request) {
      if (openError.ok()) openError = platform::HttpError(platform::kErrorHttpInternal);
      return nullptr;
    }
    request->SetTimeouts(kTimeouts);
    // The receive time-out is a day: only the cancel flag can end a silent server's wait.
    request->SetCancelFlag(&cancelRequested);
    openError = request->AddHeaders(headers);
    if (!openError.ok()) return nullptr;
    return request;
  };

  // A cancelled run ends with 1602, an empty message and no file.
  auto cancelled = [this] {
    Logger::Log(LogLevel::Info, kCategory, "WinHTTP download cancelled");
    record.message.clear();
    return kResultCancelled;
  };

  std::unique_ptr<platform::HttpRequest> request = openRequest(layerError);
  if (!request) return layerError.code;

  // A large file the server hands out in parts comes over several connections; a server that
  // answers the parts wrongly leaves the first answer to go on from where it stands.
  RangedSetup rangedSetup{session.get(), connection.get(), parts.host, port, parts.pathAndQuery, parts.https,
                          headers, kTimeouts, connections, &cancelRequested, dependencies.sleep, destinationPath};
  BusyHosts* busyHosts = dependencies.busyHosts.get();
  rangedSetup.busyHosts = busyHosts;
  // A host that said it was too busy in this run gets the one request only.
  if (busyHosts && busyHosts->Has(parts.host, port)) rangedSetup.connections = 1;
  // A server that keeps the first answer waiting is far: the other connections ask for their
  // parts meanwhile. Stopped (ended, joined) on every way out.
  std::unique_ptr<PartPrefetch> prefetch;
  if (rangedSetup.connections > 1) {
    prefetch = std::make_unique<PartPrefetch>(rangedSetup);
    rangedSetup.prefetch = prefetch.get();
  }
  const auto firstAnswered = [&prefetch](bool failed) {
    if (!prefetch) return;
    prefetch->FirstAnswered();
    // Parts asked for before a failed attempt would only wait out the retry pauses.
    if (failed) prefetch->Stop();
  };
  Clock::time_point sent{};
  uint32_t error = SendWithRetries(request, openRequest, firstAnswered, dependencies, cancelRequested, sent);
  if (error == kResultCancelled) return cancelled();
  if (error != 0) return error;
  rangedSetup.answerWait = Clock::now() - sent;

  const AnswerHeaders answer = HeadersOf(*request);
  if (busyHosts && BusyHosts::IsBusyStatus(answer.status)) busyHosts->Add(parts.host, port);
  // Parts asked for early that this answer cannot use are closed now, not at the end.
  if (prefetch && WhyNotSplit(answer, answer.contentLength.value_or(0), 0, rangedSetup.connections) != nullptr) {
    prefetch->Stop();
  }
  if (const uint32_t refused = CheckWholeAnswer(answer, record.message); refused != 0) {
    Logger::Log(LogLevel::Error, kCategory, record.message + " for " + UrlForLog(url));
    return refused;
  }

  // Every report of the run passes the throttle; the ranged connections report through it too.
  ProgressThrottle throttle(kDownloadProgressRules);
  const ResultSink report = [this, &throttle](const ActionResult& r) {
    if (onProgress && throttle.Admit(r.done, r.todo)) onProgress(r);
  };
  if (const auto length = request->ContentLength(); length && *length != 0) {
    record.todo = *length;
    headerBytes = *length;
    report(record);
    Logger::Log(LogLevel::Debug, kCategory, "Content-Length=" + std::to_string(*length));
  }

  ErrorValue fileError;
  std::unique_ptr<platform::WritableFile> file = dependencies.createFile(destinationPath, fileError);
  if (!file) return !fileError.ok() ? fileError.code : platform::kErrorHttpInternal;

  // Hashing runs beside the transfer, on a thread of its own, only when there is a digest to match.
  std::unique_ptr<platform::BackgroundSha256> digest;
  if (!expectedSha256.empty()) digest = std::make_unique<platform::BackgroundSha256>(kReadBlockBytes);
  uint32_t readError = 0;
  uint32_t writeError = 0;
  const RangedResult ranged = FetchInRanges(rangedSetup, request, *file, digest.get(), record, report);
  // Parts asked for early that the download did not take over end now, beside the reading.
  if (prefetch) prefetch->Stop();
  if (ranged.outcome == RangedOutcome::Cancelled) return cancelled();
  if (ranged.outcome == RangedOutcome::Failed) {
    record.message = ranged.message;
    Logger::Log(LogLevel::Error, kCategory, record.message + " for " + UrlForLog(url));
    return ranged.error;
  }
  if (ranged.firstByte) {
    firstByteSeen = true;
    firstByteTime = *ranged.firstByte;
  }
  totalBytes = record.done;
  const bool allInRanges = ranged.outcome == RangedOutcome::Complete;

  // The next blocks arrive while the last ones are written. Each block is reported as it is
  // read, except the one that completes the file: that waits until every byte is in the file.
  platform::BackgroundWriter writer([&file](const char* data, size_t size) { return file->Write(data, size).code; },
                                    digest.get(), kReadBlockBytes);

  if (!allInRanges) {
    std::vector<char> block(kReadBlockBytes);
    const BodyEnd end = ReadBody(
        *request, block, [this] { return cancelRequested.load() ? size_t{0} : kReadBlockBytes; },
        [&](std::vector<char>& data, size_t n) -> uint32_t {
          if (!firstByteSeen) {
            firstByteTime = Clock::now();
            firstByteSeen = true;
          }
          if (const uint32_t submitError = writer.Submit(data, n); submitError != 0) return submitError;
          record.done += n;
          totalBytes += n;
          if (record.done != headerBytes) report(record);

          const Clock::time_point now = Clock::now();
          const int64_t ms = MillisecondsBetween(lastLogTime, now);
          if (ms >= kLogIntervalMs) {
            const double inst = MegabitsPerSecond(static_cast<double>(totalBytes - lastLogBytes), ms);
            Logger::Log(LogLevel::Info, kCategory,
                        "WinHTTP InstMbps=" + FormatFloat(inst) + ", transferred=" + std::to_string(totalBytes));
            lastLogTime = now;
            lastLogBytes = totalBytes;
          }
          return 0;
        });
    if (end.kind == BodyEnd::Kind::Enough) return cancelled();
    if (end.kind == BodyEnd::Kind::ReadError) readError = end.error.code;
    if (end.kind == BodyEnd::Kind::TakeError) writeError = end.error.code;
  }

  if (writeError == 0) writeError = writer.Finish();
  if (cancelRequested.load()) return cancelled();
  if (readError == 0 && writeError == 0 && headerBytes != 0 && record.done == headerBytes && !allInRanges) {
    report(record);
  }
  // Without a size the throttle cannot tell the last block: the count it held back goes now.
  if (readError == 0 && writeError == 0 && onProgress && throttle.ReleaseHeld()) {
    onProgress(record);
  }
  if (writeError != 0) {
    record.message = "Failed to write the archive to " + destinationPath + " (error " + std::to_string(writeError) + ")";
    Logger::Log(LogLevel::Error, kCategory, record.message);
    return writeError;
  }
  if (readError != 0 || (headerBytes != 0 && totalBytes < headerBytes)) {
    record.message = "The connection ended after " + std::to_string(totalBytes) + " bytes" +
                     (headerBytes != 0 ? " of " + std::to_string(headerBytes) : std::string());
    Logger::Log(LogLevel::Error, kCategory, record.message + " (error " + std::to_string(readError) + ")");
    return platform::kErrorConnectionError;
  }
  if (const ErrorValue closeError = file->Close(); !closeError.ok()) {
    record.message =
        "Failed to write the archive to " + destinationPath + " (error " + std::to_string(closeError.code) + ")";
    Logger::Log(LogLevel::Error, kCategory, record.message);
    return closeError.code;
  }
  prefetch.reset();
  request.reset();
  connection.reset();
  session.reset();

  if (const uint32_t kept = KeepArchive(*file, digest.get(), expectedSha256, destinationPath, record); kept != 0) {
    return kept;
  }
  LogCompletion(t0, firstByteSeen ? std::optional<Clock::time_point>(firstByteTime) : std::nullopt, totalBytes,
                headerBytes, destinationPath);
  return 0;
}
