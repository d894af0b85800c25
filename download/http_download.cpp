// The direct transfer: one GET, streamed to the file in 256 KiB blocks, reported as often as
// the progress throttle lets through, send and receive retried with growing pauses.
#include <algorithm>
#include <chrono>
#include <vector>

#include "base/block_size.h"
#include "base/result_codes.h"
#include "diagnostics/logger.h"
#include "download/download_engine.h"
#include "download/download_headers.h"
#include "download/integrity_check.h"
#include "download/part_prefetch.h"
#include "download/progress_throttle.h"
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
constexpr uint32_t kErrorInstallUserExit = kResultCancelled;

std::string StatusMessage(uint32_t status) {
  return "The server answered with HTTP status " + std::to_string(status);
}

}  // namespace

int32_t DownloadEngine::HttpDownload() {
  Logger::Log(LogLevel::Debug, kCategory, "WinHTTP fallback starting");
  const Clock::time_point t0 = Clock::now();
  Clock::time_point lastLogTime = t0;
  Clock::time_point firstByteTime{};
  bool firstByteSeen = false;
  uint64_t totalBytes = 0;
  uint64_t headerBytes = 0;
  uint64_t lastLogBytes = 0;

  platform::UrlParts parts;
  if (const uint32_t error = platform::SplitUrl(url, parts); error != 0) return HresultFromWin32(error);
  const uint16_t port = parts.port != 0 ? parts.port : (parts.https ? 443 : 80);

  uint32_t error = 0;
  std::unique_ptr<platform::HttpSession> session = dependencies.openHttpSession(kDownloadSessionUserAgent, error);
  if (!session) return HresultFromWin32(error != 0 ? error : platform::kErrorHttpInternal);
  std::unique_ptr<platform::HttpConnection> connection = session->Connect(parts.host, port, error);
  if (!connection) return HresultFromWin32(error != 0 ? error : platform::kErrorHttpInternal);

  const std::string headers = DownloadHeaders();
  auto openRequest = [&](uint32_t& openError) -> std::unique_ptr<platform::HttpRequest> {
    auto request = connection->OpenRequest("GET", parts.pathAndQuery, parts.https, openError);
    if (!request) {
      if (openError == 0) openError = platform::kErrorHttpInternal;
      return nullptr;
    }
    request->SetTimeouts(kTimeouts);
    // The receive time-out is a day: only the cancel flag can end a silent server's wait.
    request->SetCancelFlag(&cancelRequested);
    openError = request->AddHeaders(headers);
    if (openError != 0) return nullptr;
    return request;
  };

  // A cancelled run ends with 1602, an empty message and no file.
  auto cancelled = [this] {
    Logger::Log(LogLevel::Info, kCategory, "WinHTTP download cancelled");
    record.message.clear();
    return HresultFromWin32(kErrorInstallUserExit);
  };

  std::unique_ptr<platform::HttpRequest> request = openRequest(error);
  if (!request) return HresultFromWin32(error);

  // A large file the server hands out in parts comes over several connections; a server that
  // answers the parts wrongly leaves the first answer to go on from where it stands.
  RangedSetup rangedSetup{session.get(), connection.get(), parts.host, port, parts.pathAndQuery, parts.https,
                          headers, kTimeouts, connections, &cancelRequested, dependencies.sleep, destinationPath};
  // A server that keeps the first answer waiting is far: the other connections ask for their
  // parts meanwhile. Stopped (ended, joined) on every way out.
  std::unique_ptr<PartPrefetch> prefetch;
  if (connections > 1) {
    prefetch = std::make_unique<PartPrefetch>(rangedSetup);
    rangedSetup.prefetch = prefetch.get();
  }
  auto firstAnswered = [&prefetch](bool retrying) {
    if (!prefetch) return;
    prefetch->FirstAnswered();
    // Parts asked for before a failed attempt would only wait out the retry pauses.
    if (retrying) prefetch->Stop();
  };

  // Send and receive failures with a transient cause are retried; a failed receive reopens
  // the request, a failed send goes out again on the same one.
  int attempt = 0;
  Clock::time_point sent{};
  while (true) {
    sent = Clock::now();
    error = request->Send();
    bool receiveFailed = false;
    if (error == 0) {
      error = request->ReceiveResponse();
      firstAnswered(error != 0);
      if (error == 0) break;
      receiveFailed = true;
    } else {
      firstAnswered(true);
    }
    if (cancelRequested.load()) return cancelled();
    if (attempt >= kHttpRetryLimit || !IsRetryableHttpError(error)) return HresultFromWin32(error);
    const uint32_t pauseMs = HttpRetryPauseMs(attempt);
    Logger::Log(LogLevel::Debug, kCategory,
                std::string(receiveFailed ? "Receive" : "Send") + " failed with " + std::to_string(error) +
                    ", retrying in " + std::to_string(pauseMs) + " ms");
    dependencies.sleep(pauseMs, cancelRequested);
    if (cancelRequested.load()) return cancelled();
    ++attempt;
    if (receiveFailed) {
      request.reset();
      request = openRequest(error);
      if (!request) return HresultFromWin32(error);
    }
  }

  rangedSetup.answerWait = Clock::now() - sent;

  // An error status is no download: its body is never saved as the archive.
  const uint32_t status = request->StatusCode();
  if (status < 200 || status > 299) {
    record.message = StatusMessage(status);
    Logger::Log(LogLevel::Error, kCategory, record.message + " for " + UrlForLog(url));
    return HresultFromWin32(status != 0 ? status : platform::kErrorInvalidServerResponse);
  }
  // The request asked for the whole file: a part of it is no download.
  if (status == 206) {
    record.message = "The server answered with a part of the file (HTTP status 206)";
    Logger::Log(LogLevel::Error, kCategory, record.message + " for " + UrlForLog(url));
    return HresultFromWin32(platform::kErrorInvalidServerResponse);
  }

  // Every report of the run passes the throttle; the ranged connections report through it too.
  ProgressThrottle throttle;
  const ResultSink report = [this, &throttle](const ActionResult& r) {
    if (onProgress && throttle.Admit(r.done, r.todo)) onProgress(r);
  };
  if (const auto length = request->ContentLength(); length && *length != 0) {
    record.todo = *length;
    headerBytes = *length;
    report(record);
    Logger::Log(LogLevel::Debug, kCategory, "Content-Length=" + std::to_string(*length));
  }

  std::unique_ptr<platform::WritableFile> file = dependencies.createFile(destinationPath, error);
  if (!file) return HresultFromWin32(error != 0 ? error : platform::kErrorHttpInternal);

  // Hashing runs beside the transfer, on a thread of its own, only when there is a digest to match.
  std::unique_ptr<platform::BackgroundSha256> digest;
  if (!expectedSha256.empty()) digest = std::make_unique<platform::BackgroundSha256>(kReadBlockBytes);
  std::vector<char> block(kReadBlockBytes);
  uint32_t readError = 0;
  uint32_t writeError = 0;
  const RangedResult ranged = FetchInRanges(rangedSetup, request, *file, digest.get(), record, report);
  // Parts asked for early that the download did not take over end now, beside the reading.
  if (prefetch) prefetch->Stop();
  if (ranged.outcome == RangedOutcome::Cancelled) return cancelled();
  if (ranged.outcome == RangedOutcome::Failed) {
    record.message = ranged.message;
    Logger::Log(LogLevel::Error, kCategory, record.message + " for " + UrlForLog(url));
    return HresultFromWin32(ranged.error);
  }
  if (ranged.firstByte) {
    firstByteSeen = true;
    firstByteTime = *ranged.firstByte;
  }
  totalBytes = record.done;
  const bool allInRanges = ranged.outcome == RangedOutcome::Complete;

  // The next blocks arrive while the last ones are written. Each block is reported as it is
  // read, except the one that completes the file: that waits until every byte is in the file.
  platform::BackgroundWriter writer([&file](const char* data, size_t size) { return file->Write(data, size); },
                                   digest.get(), kReadBlockBytes);

  while (!allInRanges) {
    if (cancelRequested.load()) return cancelled();
    size_t n = 0;
    readError = request->ReadBlock(block.data(), kReadBlockBytes, n);
    if (readError != 0 || n == 0) break;

    if (!firstByteSeen) {
      firstByteTime = Clock::now();
      firstByteSeen = true;
    }
    writeError = writer.Submit(block, n);
    if (writeError != 0) break;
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
  }

  if (writeError == 0) writeError = writer.Finish();
  if (cancelRequested.load()) return cancelled();
  if (readError == 0 && writeError == 0 && headerBytes != 0 && record.done == headerBytes && !allInRanges) {
    report(record);
  }
  // Without a size the throttle cannot tell the last block: the count it held back goes now.
  if (readError == 0 && writeError == 0 && onProgress && throttle.Owes(record.done) && record.done != 0) {
    onProgress(record);
  }
  if (writeError != 0) {
    record.message = "Failed to write the archive to " + destinationPath + " (error " + std::to_string(writeError) + ")";
    Logger::Log(LogLevel::Error, kCategory, record.message);
    return HresultFromWin32(writeError);
  }
  if (readError != 0 || (headerBytes != 0 && totalBytes < headerBytes)) {
    record.message = "The connection ended after " + std::to_string(totalBytes) + " bytes" +
                     (headerBytes != 0 ? " of " + std::to_string(headerBytes) : std::string());
    Logger::Log(LogLevel::Error, kCategory, record.message + " (error " + std::to_string(readError) + ")");
    return HresultFromWin32(platform::kErrorConnectionError);
  }
  if (const uint32_t closeError = file->Close(); closeError != 0) {
    record.message = "Failed to write the archive to " + destinationPath + " (error " + std::to_string(closeError) + ")";
    Logger::Log(LogLevel::Error, kCategory, record.message);
    return HresultFromWin32(closeError);
  }
  prefetch.reset();
  request.reset();
  connection.reset();
  session.reset();

  if (digest) {
    if (!AcceptArchiveDigest(expectedSha256, digest->HexDigest(), destinationPath, record)) {
      return HresultFromWin32(record.result);
    }
  } else {
    AcceptArchiveDigest(expectedSha256, "", destinationPath, record);
  }
  // The file takes its name only now; a folder removed meanwhile (doCleanUp) fails here.
  if (const uint32_t keepError = file->Keep(); keepError != 0) {
    record.message = "The downloaded file could not be moved into place (error " + std::to_string(keepError) + ")";
    Logger::Log(LogLevel::Error, kCategory, record.message + ": " + destinationPath);
    return HresultFromWin32(keepError);
  }
  record.result = 0;

  const Clock::time_point now = Clock::now();
  const int64_t durationMs = MillisecondsBetween(t0, now);
  const int64_t ttfbMs = firstByteSeen ? MillisecondsBetween(t0, firstByteTime) : -1;
  const double throughputMbps = MegabitsPerSecond(static_cast<double>(totalBytes), durationMs);
  Logger::Log(LogLevel::Info, kCategory,
              "WinHTTP completed bytes=" + std::to_string(totalBytes) + ", headerBytes=" + std::to_string(headerBytes) +
                  ", ttfbMs=" + std::to_string(ttfbMs) + ", durationMs=" + std::to_string(durationMs) +
                  ", throughputMbps=" + FormatFloat(throughputMbps));
  Logger::Log(LogLevel::Info, kCategory, "Saved to: " + destinationPath);
  return 0;
}
