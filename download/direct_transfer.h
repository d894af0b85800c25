// The direct transfer of one download, in the steps its files hold: the first request and its
// retries (direct_first_request.cpp), the resume of a partial file an earlier run left
// (direct_resume.cpp), the body and the finished archive (direct_finish.cpp), and the run that
// ties them (http_download.cpp). Lives on the download worker for one HttpDownload call; the
// connections of a download in parts see only rangedSetup_.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridge/progress_throttle.h"
#include "download/answer_checks.h"
#include "download/download_engine.h"
#include "download/part_prefetch.h"
#include "download/ranged_download.h"
#include "download/resume_store.h"
#include "platform/background_sha256.h"
#include "platform/http_client.h"
#include "platform/writable_file.h"

class DirectTransfer {
 public:
  explicit DirectTransfer(DownloadEngine& engine);
  ~DirectTransfer();
  DirectTransfer(const DirectTransfer&) = delete;
  DirectTransfer& operator=(const DirectTransfer&) = delete;

  // 0 when the archive is in place, else the result code of the failure (record.message says why).
  uint32_t Run();

 private:
  using Clock = std::chrono::steady_clock;

  // direct_first_request.cpp
  uint32_t Connect();
  std::unique_ptr<platform::HttpRequest> OpenRequest(const std::string& extraHeaders, ErrorValue& error);
  // The request for the whole file, parts asked for early beside it; then BeginWhole.
  uint32_t StartWhole();
  // The answer in request_ is the whole file: checked, its size reported, the file opened and
  // the parts (if any) fetched. 0 or the end of the run.
  uint32_t BeginWhole();

  // direct_resume.cpp
  // True when the run went on from a partial file (result 0: request_ holds the rest, or the
  // whole file after BeginWhole) or ended there (result: its end); false when the whole file
  // is to be asked for.
  bool StartResumed(uint32_t& result);
  // Opens the partial file the record speaks of; the plan's offset is 0 (and no file open)
  // when it cannot be resumed, unless whole says it holds the whole file and a digest can
  // check it.
  ResumePlan OpenSavedPartial(const std::optional<ResumeRecord>& saved, bool& whole);
  // A whole partial file goes on to the digest check and the move, without a request.
  uint32_t TakeWholePartial(const ResumeRecord& saved);
  // The request for the rest, with its retries; 0, its error or kResultCancelled.
  uint32_t SendResumed(const ResumePlan& plan);
  // Goes on as the answer to the resumed request allows (StartResumed's result).
  bool TakeResumeAnswer(const ResumeAnswer& judged, const ResumeRecord& saved, uint64_t offset, uint32_t& result);
  // The file the body goes to: the cache's partial file cut to nothing (its record dropped
  // first), or a fresh file beside the destination without a cache.
  uint32_t OpenFreshTarget();
  // The digest of the bytes the partial file holds already.
  uint32_t HashPartial();

  // direct_finish.cpp
  // Reads the rest of the body after what record.done counts; then the archive is checked
  // and moved into place.
  uint32_t ReadRest();
  uint32_t Finish();
  void LogCompletion() const;
  // The run ends cancelled: 1602, an empty message.
  uint32_t Cancelled();
  // The run ends with error; message is logged with the URL.
  uint32_t Failed(uint32_t error, const std::string& message);

  DownloadEngine& engine_;
  ActionResult& record_;
  const Clock::time_point t0_;
  platform::UrlParts parts_;
  uint16_t port_ = 0;
  std::string headers_;
  // In this order, so the parts asked for early (their threads read rangedSetup_) end before
  // it and before their request, connection and session.
  std::unique_ptr<platform::HttpSession> session_;
  std::unique_ptr<platform::HttpConnection> connection_;
  std::unique_ptr<platform::HttpRequest> request_;
  RangedSetup rangedSetup_;
  std::unique_ptr<PartPrefetch> prefetch_;
  AnswerHeaders answer_;
  // Every report of the run passes the throttle; the ranged connections report through it too.
  ProgressThrottle throttle_{kDownloadProgressRules};
  ResultSink report_;
  std::unique_ptr<ResumeStore> store_;
  std::unique_ptr<platform::WritableFile> file_;
  // Only when there is a digest to match: hashing runs beside the transfer on a thread of its own.
  std::unique_ptr<platform::BackgroundSha256> digest_;
  std::optional<Clock::time_point> firstByte_;
  uint64_t expectedBytes_ = 0;  // the whole file's length; 0 when the server gave none
  uint64_t resumedFrom_ = 0;    // bytes the partial file held before this run
  bool allInRanges_ = false;    // the parts brought every byte
  bool inCache_ = false;        // file_ is the cache's partial file
};
