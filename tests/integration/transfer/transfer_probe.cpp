// Runs one job of the real transfer service and prints what a caller sees, one JSON object a
// line: every state change, then a summary. The service tests drive it against a local server.
//
//   transfer_probe URL DEST [--headers TEXT] [--cancel-after-bytes N] [--cancel-after-ms N] [--resumes N]
//                  [--sha256 1]
//
// The probe resumes after every error up to --resumes times (default 10) without pausing,
// reads the state without pause (as the engine does while bytes flow), completes the job when
// it is transferred and cancels it otherwise. With --sha256 the job hashes its file while it
// writes it and the summary carries the digest it gives after Complete.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json_text.h"
#include "platform/transfer_service.h"

namespace {

void Print(const Json& line) {
  std::printf("%s\n", ToCompactJson(line).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string url = argv[1], dest = argv[2];
  std::string headers;
  uint64_t cancelAfter = 0;
  long long cancelAfterMs = 0;
  int resumesLeft = 10;
  bool sha256 = false;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--headers") headers = argv[i + 1];
    else if (flag == "--cancel-after-bytes") cancelAfter = std::strtoull(argv[i + 1], nullptr, 10);
    else if (flag == "--resumes") resumesLeft = std::atoi(argv[i + 1]);
    else if (flag == "--cancel-after-ms") cancelAfterMs = std::atoll(argv[i + 1]);
    else if (flag == "--sha256") sha256 = true;
  }

  std::unique_ptr<platform::TransferService> service;
  if (!platform::CreateTransferService(service).ok()) return 3;
  std::unique_ptr<platform::TransferJob> job;
  if (!service->CreateJob("probe", job).ok()) return 3;
  Json summary = Json::object();
  summary["addFile"] = HresultOf(job->AddFile(url, dest));
  if (!headers.empty()) job->SetCustomHeaders(headers);

  uint32_t state = 99;
  job->GetState(state);
  summary["initialState"] = state;
  if (sha256) summary["hashWhileWriting"] = HresultOf(job->HashWhileWriting());
  summary["resume"] = HresultOf(job->Resume());

  const auto start = std::chrono::steady_clock::now();
  uint32_t last = 99;
  int reads = 0;
  bool unknownTotalSeen = false;
  Json errors = Json::array();
  for (;;) {
    if (!job->GetState(state).ok()) break;
    ++reads;
    platform::TransferProgress progress;
    job->GetProgress(progress);
    if (state == platform::kJobTransferring && progress.bytesTotal == platform::kTransferSizeUnknown) {
      unknownTotalSeen = true;
    }
    if (state != last) {
      Print({{"state", state}, {"done", progress.bytesTransferred},
             {"total", progress.bytesTotal == platform::kTransferSizeUnknown ? Json(-1) : Json(progress.bytesTotal)}});
      last = state;
    }
    if (state == platform::kJobError || state == platform::kJobTransientError) {
      platform::TransferError error;
      if (job->GetError(error).ok())
        errors.push_back({{"state", state},
                          {"code", static_cast<uint32_t>(HresultOf(error.reason))},
                          {"description", error.description}});
      if (resumesLeft-- <= 0) break;
      job->Resume();
      continue;
    }
    if (cancelAfter > 0 && progress.bytesTransferred >= cancelAfter) break;
    if (cancelAfterMs > 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(cancelAfterMs)) break;
    if (state == platform::kJobTransferred) {
      summary["complete"] = HresultOf(job->Complete());
      std::string digest;
      if (sha256 && job->GetFileSha256(digest).ok()) summary["sha256"] = digest;
      break;
    }
  }
  const auto cancelStart = std::chrono::steady_clock::now();
  if (state != platform::kJobTransferred) summary["cancel"] = HresultOf(job->Cancel());
  summary["cancelMs"] =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cancelStart).count();
  job->GetState(state);
  platform::TransferProgress progress;
  job->GetProgress(progress);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  summary["finalState"] = state;
  summary["errors"] = errors;
  summary["reads"] = reads;
  summary["elapsedMs"] = ms;
  summary["transferred"] = progress.bytesTransferred;
  summary["unknownTotalSeen"] = unknownTotalSeen;
  summary["summary"] = true;
  Print(summary);
  return 0;
}
