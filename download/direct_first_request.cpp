// The direct transfer's connection and its first request for the whole file.
#include <string>

#include "base/block_size.h"
#include "base/result_codes.h"
#include "diagnostics/logger.h"
#include "download/busy_hosts.h"
#include "download/direct_transfer.h"
#include "download/download_headers.h"
#include "download/http_retries.h"

namespace {

constexpr char kCategory[] = "Engine.Download";
constexpr platform::HttpTimeouts kTimeouts{60000, 60000, 86400000, 86400000};

}  // namespace

uint32_t DirectTransfer::Connect() {
  if (const uint32_t error = platform::SplitUrl(engine_.url, parts_); error != 0) return error;
  port_ = parts_.port != 0 ? parts_.port : (parts_.https ? 443 : 80);
  ErrorValue error;
  session_ = engine_.dependencies.openHttpSession(kDownloadSessionUserAgent, engine_.proxy, error);
  if (!session_) return !error.ok() ? error.code : platform::kErrorHttpInternal;
  connection_ = session_->Connect(parts_.host, port_, error);
  if (!connection_) return !error.ok() ? error.code : platform::kErrorHttpInternal;
  headers_ = DownloadHeaders();
  // A large file the server hands out in parts comes over several connections; a server that
  // answers the parts wrongly leaves the first answer to go on from where it stands.
  rangedSetup_ = RangedSetup{session_.get(),
                             connection_.get(),
                             parts_.host,
                             port_,
                             parts_.pathAndQuery,
                             parts_.https,
                             headers_,
                             kTimeouts,
                             engine_.connections,
                             &engine_.cancelRequested,
                             engine_.dependencies.sleep,
                             engine_.destinationPath};
  rangedSetup_.busyHosts = engine_.dependencies.busyHosts.get();
  // A host that said it was too busy in this run gets the one request only.
  if (rangedSetup_.busyHosts && rangedSetup_.busyHosts->Has(parts_.host, port_)) rangedSetup_.connections = 1;
  return 0;
}

std::unique_ptr<platform::HttpRequest> DirectTransfer::OpenRequest(const std::string& extraHeaders, ErrorValue& error) {
  auto request = connection_->OpenRequest("GET", parts_.pathAndQuery, parts_.https, error);
  if (!request) {
    if (error.ok()) error = platform::HttpError(platform::kErrorHttpInternal);
    return nullptr;
  }
  request->SetTimeouts(kTimeouts);
  // The receive time-out is a day: only the cancel flag can end a silent server's wait.
  request->SetCancelFlag(&engine_.cancelRequested);
  error = request->AddHeaders(headers_ + extraHeaders);
  if (!error.ok()) return nullptr;
  return request;
}

uint32_t DirectTransfer::StartWhole() {
  ErrorValue openError;
  request_ = OpenRequest("", openError);
  if (!request_) return openError.code;
  // A server that keeps the first answer waiting is far: the other connections ask for their
  // parts meanwhile. Stopped (ended, joined) on every way out.
  if (rangedSetup_.connections > 1) {
    prefetch_ = std::make_unique<PartPrefetch>(rangedSetup_);
    rangedSetup_.prefetch = prefetch_.get();
  }
  const auto firstAnswered = [this](bool failed) {
    if (!prefetch_) return;
    prefetch_->FirstAnswered();
    // Parts asked for before a failed attempt would only wait out the retry pauses.
    if (failed) prefetch_->Stop();
  };
  const RequestOpener reopen = [this](ErrorValue& reopenError) { return OpenRequest("", reopenError); };
  Clock::time_point sent{};
  const uint32_t error =
      SendWithRetries(request_, reopen, firstAnswered, engine_.dependencies, engine_.cancelRequested, sent);
  if (error == kResultCancelled) return Cancelled();
  if (error != 0) return error;
  rangedSetup_.answerWait = Clock::now() - sent;
  answer_ = HeadersOf(*request_);
  return BeginWhole();
}

uint32_t DirectTransfer::BeginWhole() {
  BusyHosts* busyHosts = rangedSetup_.busyHosts;
  if (busyHosts && BusyHosts::IsBusyStatus(answer_.status)) busyHosts->Add(parts_.host, port_);
  // Parts asked for early that this answer cannot use are closed now, not at the end.
  if (prefetch_ && WhyNotSplit(answer_, answer_.contentLength.value_or(0), 0, rangedSetup_.connections) != nullptr) {
    prefetch_->Stop();
  }
  std::string message;
  if (const uint32_t refused = CheckWholeAnswer(answer_, message); refused != 0) return Failed(refused, message);

  if (const auto length = answer_.contentLength; length && *length != 0) {
    record_.todo = *length;
    expectedBytes_ = *length;
    report_(record_);
    Logger::Log(LogLevel::Debug, kCategory, "Content-Length=" + std::to_string(*length));
  }
  if (const uint32_t error = OpenFreshTarget(); error != 0) return error;
  if (!engine_.expectedSha256.empty()) digest_ = std::make_unique<platform::BackgroundSha256>(kDataBlockBytes);

  const RangedResult ranged = FetchInRanges(rangedSetup_, request_, *file_, digest_.get(), record_, report_);
  // Parts asked for early that the download did not take over end now, beside the reading.
  if (prefetch_) prefetch_->Stop();
  if (ranged.outcome == RangedOutcome::Cancelled) return Cancelled();
  if (ranged.outcome == RangedOutcome::Failed) return Failed(ranged.error, ranged.message);
  firstByte_ = ranged.firstByte;
  allInRanges_ = ranged.outcome == RangedOutcome::Complete;
  // Only a file written front to back can be resumed: one whose parts came out of order
  // (even when the first answer then went on alone) leaves no record.
  if (ranged.outcome == RangedOutcome::NotUsed && inCache_) {
    if (const auto saved = RecordOfAnswer(store_->KeyText(), answer_)) store_->WriteRecord(*saved);
  }
  return 0;
}
