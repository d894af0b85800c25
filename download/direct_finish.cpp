// The direct transfer's body and its end: blocks written while the next ones arrive, the
// checks of what came, and the archive moved into place.
#include <string>
#include <vector>

#include "base/block_size.h"
#include "base/result_codes.h"
#include "diagnostics/logger.h"
#include "download/body_reader.h"
#include "download/direct_transfer.h"
#include "download/integrity_check.h"
#include "download/throughput.h"
#include "download/url_for_log.h"
#include "platform/background_writer.h"

namespace {

constexpr char kCategory[] = "Engine.Download";
constexpr int64_t kLogIntervalMs = 2000;

// Throughput lines at most one per kLogIntervalMs.
class ThroughputLog {
 public:
  explicit ThroughputLog(std::chrono::steady_clock::time_point start) : last_(start) {}
  void Received(uint64_t totalBytes) {
    const auto now = std::chrono::steady_clock::now();
    const int64_t ms = MillisecondsBetween(last_, now);
    if (ms < kLogIntervalMs) return;
    const double inst = MegabitsPerSecond(static_cast<double>(totalBytes - lastBytes_), ms);
    Logger::Log(LogLevel::Info, kCategory,
                "WinHTTP InstMbps=" + FormatFloat(inst) + ", transferred=" + std::to_string(totalBytes));
    last_ = now;
    lastBytes_ = totalBytes;
  }

 private:
  std::chrono::steady_clock::time_point last_;
  uint64_t lastBytes_ = 0;
};

}  // namespace

uint32_t DirectTransfer::Cancelled() {
  Logger::Log(LogLevel::Info, kCategory, "WinHTTP download cancelled");
  record_.message.clear();
  return kResultCancelled;
}

uint32_t DirectTransfer::Failed(uint32_t error, const std::string& message) {
  record_.message = message;
  Logger::Log(LogLevel::Error, kCategory, message + " for " + UrlForLog(engine_.url));
  return error;
}

uint32_t DirectTransfer::ReadRest() {
  // The next blocks arrive while the last ones are written. Each block is reported as it is
  // read, except the one that completes the file: that waits until every byte is in the file.
  platform::BackgroundWriter writer([this](const char* data, size_t size) { return file_->Write(data, size).code; },
                                    digest_.get(), kDataBlockBytes);
  BodyEnd end;
  if (!allInRanges_) {
    ThroughputLog throughput(t0_);
    std::vector<char> block(kDataBlockBytes);
    end = ReadBody(
        *request_, block, [this] { return engine_.cancelRequested.load() ? size_t{0} : kDataBlockBytes; },
        [&](std::vector<char>& data, size_t n) -> uint32_t {
          if (!firstByte_) firstByte_ = Clock::now();
          if (const uint32_t submitError = writer.Submit(data, n); submitError != 0) return submitError;
          record_.done += n;
          if (record_.done != expectedBytes_) report_(record_);
          throughput.Received(record_.done - resumedFrom_);
          return 0;
        });
    if (end.kind == BodyEnd::Kind::Enough) return Cancelled();
  }
  const uint32_t readError = end.kind == BodyEnd::Kind::ReadError ? end.error.code : 0;
  uint32_t writeError = end.kind == BodyEnd::Kind::TakeError ? end.error.code : 0;
  if (writeError == 0) writeError = writer.Finish();
  if (engine_.cancelRequested.load()) return Cancelled();
  if (readError == 0 && writeError == 0 && !allInRanges_ && expectedBytes_ != 0 && record_.done == expectedBytes_) {
    report_(record_);
  }
  // Without a size the throttle cannot tell the last block: the count it held back goes now.
  if (readError == 0 && writeError == 0 && engine_.onProgress && throttle_.ReleaseHeld()) {
    engine_.onProgress(record_);
  }
  if (writeError != 0) {
    const std::string message =
        "Failed to write the archive to " + engine_.destinationPath + " (error " + std::to_string(writeError) + ")";
    record_.message = message;
    Logger::Log(LogLevel::Error, kCategory, message);
    return writeError;
  }
  if (readError != 0 || (expectedBytes_ != 0 && record_.done < expectedBytes_)) {
    record_.message = "The connection ended after " + std::to_string(record_.done) + " bytes" +
                      (expectedBytes_ != 0 ? " of " + std::to_string(expectedBytes_) : std::string());
    Logger::Log(LogLevel::Error, kCategory, record_.message + " (error " + std::to_string(readError) + ")");
    return platform::kErrorConnectionError;
  }
  return Finish();
}

uint32_t DirectTransfer::Finish() {
  if (const ErrorValue closeError = file_->Close(); !closeError.ok()) {
    record_.message = "Failed to write the archive to " + engine_.destinationPath + " (error " +
                      std::to_string(closeError.code) + ")";
    Logger::Log(LogLevel::Error, kCategory, record_.message);
    return closeError.code;
  }
  prefetch_.reset();
  request_.reset();
  connection_.reset();
  session_.reset();

  const std::string& path = engine_.destinationPath;
  if (!AcceptArchiveDigest(engine_.expectedSha256, digest_ ? digest_->HexDigest() : "", path, record_)) {
    // Resumed or not, bytes that fail the digest are never resumed from again.
    store_->Discard();
    return record_.result;
  }
  // The file takes its name only now; a folder removed meanwhile (doCleanUp) fails here.
  if (const ErrorValue keepError = file_->Keep(); !keepError.ok()) {
    record_.message =
        "The downloaded file could not be moved into place (error " + std::to_string(keepError.code) + ")";
    Logger::Log(LogLevel::Error, kCategory, record_.message + ": " + path);
    return keepError.code;
  }
  store_->DropRecord();
  record_.result = 0;
  LogCompletion();
  return 0;
}

void DirectTransfer::LogCompletion() const {
  const int64_t durationMs = MillisecondsBetween(t0_, Clock::now());
  const int64_t ttfbMs = firstByte_ ? MillisecondsBetween(t0_, *firstByte_) : -1;
  const uint64_t received = record_.done - resumedFrom_;
  const double throughputMbps = MegabitsPerSecond(static_cast<double>(received), durationMs);
  Logger::Log(LogLevel::Info, kCategory,
              "WinHTTP completed bytes=" + std::to_string(received) +
                  ", headerBytes=" + std::to_string(expectedBytes_) + ", ttfbMs=" + std::to_string(ttfbMs) +
                  ", durationMs=" + std::to_string(durationMs) + ", throughputMbps=" + FormatFloat(throughputMbps));
  Logger::Log(LogLevel::Info, kCategory, "Saved to: " + engine_.destinationPath);
}
