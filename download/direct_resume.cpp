// The resume decision: a partial file an earlier run left in the download cache goes on from
// where it stopped when the server still has the same version of the file.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "base/block_size.h"
#include "base/result_codes.h"
#include "diagnostics/logger.h"
#include "download/direct_transfer.h"
#include "download/http_retries.h"

namespace {

constexpr char kCategory[] = "Engine.Download";

}  // namespace

uint32_t DirectTransfer::OpenFreshTarget() {
  ErrorValue error;
  if (!store_->Usable()) {
    file_ = engine_.dependencies.createFile(engine_.destinationPath, error);
    return file_ ? 0 : (!error.ok() ? error.code : platform::kErrorHttpInternal);
  }
  // The record goes first: a partial file is never ahead of a record of another version.
  store_->DropRecord();
  file_.reset();
  uint64_t size = 0;
  file_ = platform::OpenPartialFile(store_->PartialPath(), engine_.destinationPath, 0, size, error);
  inCache_ = file_ != nullptr;
  if (inCache_) return 0;
  // A cache that cannot be written (full, or the file still held) costs the resume, not the download.
  Logger::Log(LogLevel::Warn, kCategory,
              "The download cache cannot be written (error " + std::to_string(error.code) +
                  "); this download cannot be resumed");
  file_ = engine_.dependencies.createFile(engine_.destinationPath, error);
  return file_ ? 0 : (!error.ok() ? error.code : platform::kErrorHttpInternal);
}

uint32_t DirectTransfer::HashPartial() {
  if (engine_.expectedSha256.empty()) return 0;
  digest_ = std::make_unique<platform::BackgroundSha256>(kDataBlockBytes);
  std::vector<char> block(kDataBlockBytes);
  for (uint64_t offset = 0; offset < resumedFrom_;) {
    size_t read = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), resumedFrom_ - offset));
    if (const ErrorValue error = file_->ReadAt(offset, block.data(), want, read); !error.ok()) return error.code;
    if (read == 0) return platform::kErrorConnectionError;  // the partial file shrank meanwhile
    digest_->Submit(block, read);
    offset += read;
  }
  return 0;
}

ResumePlan DirectTransfer::OpenSavedPartial(const std::optional<ResumeRecord>& saved, bool& whole) {
  whole = false;
  if (!saved) return {};
  uint64_t partialBytes = 0;
  ErrorValue error;
  file_ = platform::OpenPartialFile(store_->PartialPath(), engine_.destinationPath,
                                    std::numeric_limits<uint64_t>::max(), partialBytes, error);
  if (!file_) return {};
  whole = !engine_.expectedSha256.empty() && PartialIsWhole(saved, store_->KeyText(), partialBytes);
  const ResumePlan plan = PlanResume(saved, store_->KeyText(), partialBytes);
  if (plan.offset == 0 && !whole) file_.reset();
  return plan;
}

uint32_t DirectTransfer::TakeWholePartial(const ResumeRecord& saved) {
  Logger::Log(LogLevel::Info, kCategory, "The partial download is whole; checking it against the expected SHA-256");
  inCache_ = true;
  allInRanges_ = true;  // no body to read
  resumedFrom_ = saved.size;
  expectedBytes_ = saved.size;
  record_.done = saved.size;
  record_.todo = saved.size;
  report_(record_);
  if (const uint32_t error = HashPartial(); error != 0) {
    return Failed(error, "The partial download could not be read back (error " + std::to_string(error) + ")");
  }
  return 0;
}

uint32_t DirectTransfer::SendResumed(const ResumePlan& plan) {
  ErrorValue error;
  request_ = OpenRequest(ResumeRequestHeaders(plan), error);
  if (!request_) return error.code;
  const RequestOpener reopen = [this, &plan](ErrorValue& openError) {
    return OpenRequest(ResumeRequestHeaders(plan), openError);
  };
  Clock::time_point sent{};
  return SendWithRetries(request_, reopen, {}, engine_.dependencies, engine_.cancelRequested, sent);
}

bool DirectTransfer::StartResumed(uint32_t& result) {
  result = 0;
  const std::optional<ResumeRecord> saved = store_->ReadRecord();
  bool whole = false;
  const ResumePlan plan = OpenSavedPartial(saved, whole);
  if (whole) {
    result = TakeWholePartial(*saved);
    return true;
  }
  if (plan.offset == 0) return false;
  Logger::Log(LogLevel::Info, kCategory,
              "Resuming the download at byte " + std::to_string(plan.offset) + " of " + std::to_string(saved->size));
  if (const uint32_t error = SendResumed(plan); error != 0) {
    result = error == kResultCancelled ? Cancelled() : error;
    return true;
  }
  answer_ = HeadersOf(*request_);
  return TakeResumeAnswer(JudgeResumeAnswer(answer_, *saved, plan.offset), *saved, plan.offset, result);
}

bool DirectTransfer::TakeResumeAnswer(const ResumeAnswer& judged, const ResumeRecord& saved, uint64_t offset,
                                      uint32_t& result) {
  switch (judged.verdict) {
    case ResumeAnswer::Verdict::Resume:
      inCache_ = true;
      resumedFrom_ = offset;
      expectedBytes_ = saved.size;
      record_.done = offset;
      record_.todo = saved.size;
      report_(record_);
      if (const uint32_t error = HashPartial(); error != 0) {
        result = Failed(error, "The partial download could not be read back (error " + std::to_string(error) + ")");
      }
      return true;
    case ResumeAnswer::Verdict::ReadWhole:
      Logger::Log(LogLevel::Info, kCategory, "The file on the server changed; downloading it whole");
      // The answer is the whole file of a new version: no parts, since it is read already.
      rangedSetup_.connections = 1;
      result = BeginWhole();
      return true;
    case ResumeAnswer::Verdict::StartOver:
      Logger::Log(LogLevel::Info, kCategory,
                  "The partial download cannot be resumed (" + judged.message + "); downloading the file whole");
      request_.reset();
      file_.reset();
      store_->DropRecord();
      return false;
    case ResumeAnswer::Verdict::Fail:
      result = Failed(judged.error, judged.message);
      return true;
  }
  return false;
}
