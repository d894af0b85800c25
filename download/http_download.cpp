// The direct transfer: one GET (or a resumed one, or several connections for a large file),
// streamed to the file in 256 KiB blocks, reported as often as the progress throttle lets
// through, send and receive retried with growing pauses. direct_transfer.h names the steps.
#include <memory>

#include "base/result_codes.h"
#include "diagnostics/logger.h"
#include "download/direct_transfer.h"
#include "download/download_engine.h"

DirectTransfer::DirectTransfer(DownloadEngine& engine) : engine_(engine), record_(engine.record), t0_(Clock::now()) {
  report_ = [this](const ActionResult& r) {
    if (engine_.onProgress && throttle_.Admit(r.done, r.todo)) engine_.onProgress(r);
  };
}

DirectTransfer::~DirectTransfer() = default;

uint32_t DirectTransfer::Run() {
  Logger::Log(LogLevel::Debug, "Engine.Download", "WinHTTP fallback starting");
  if (const uint32_t error = Connect(); error != 0) return error;
  const auto& cacheFolder = engine_.dependencies.downloadCacheFolder;
  store_ =
      std::make_unique<ResumeStore>(cacheFolder ? cacheFolder() : std::string(), engine_.url, engine_.expectedSha256);
  store_->Use();
  uint32_t started = 0;
  if (!StartResumed(started)) started = StartWhole();
  if (started != 0) return started;
  return ReadRest();
}

uint32_t DownloadEngine::HttpDownload() {
  DirectTransfer transfer(*this);
  return transfer.Run();
}
