// One request of a transfer job: fetches the rest of the remote file into the job's
// temporary file, continuing with a Range request from the bytes already there.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/background_sha256.h"
#include "platform/proxy_setting.h"
#include "platform/transfer_service.h"

namespace platform {

// The remote file as the first full response described it; a resumed response must match.
struct RemoteFileIdentity {
  bool known = false;
  std::string etag;
  std::string lastModified;
  uint64_t size = kTransferSizeUnknown;
};

struct AttemptRequest {
  std::string url;
  std::vector<std::string> headerLines;
  ProxySetting proxy;
  int fd = -1;  // the temporary file; its size is the resume offset
  // The job's multi handle: the request runs inside it, so curl_multi_wakeup from another
  // thread makes an abort take effect at once. Null runs the request on its own.
  CURLM* multi = nullptr;
  // Fed with the file's bytes as they are written, from its first byte on; null: not hashed.
  BackgroundSha256* digest = nullptr;
};

// Written by the attempt, read by any thread.
struct AttemptCounters {
  std::atomic<uint64_t> transferred{0};
  std::atomic<uint64_t> total{kTransferSizeUnknown};
};

enum class AttemptOutcome { kFinished, kTransientError, kError, kAborted };

struct AttemptResult {
  AttemptOutcome outcome = AttemptOutcome::kFinished;
  TransferError error;
};

// The file on the server changed between two requests of one job.
inline constexpr ErrorValue kTransferRemoteFileChanged = ErrorFromHresult(static_cast<int32_t>(0x800703EEu));

// The lines of a header block ("Name: value" lines ended by CR LF); empty lines and lines
// without a name are dropped, so no line can carry a second header in.
std::vector<std::string> SplitHeaderBlock(const std::string& block);

// Runs until the body ends, the request fails or abort is set. bodyStarts is called once the
// response is accepted and bytes are about to flow.
AttemptResult RunTransferAttempt(const AttemptRequest& request, RemoteFileIdentity& identity,
                                 AttemptCounters& counters, const std::atomic<bool>& abort,
                                 const std::function<void()>& bodyStarts);

}  // namespace platform
