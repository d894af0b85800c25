#include "download/download_engine.h"

#include <algorithm>
#include <exception>
#include <new>
#include <thread>

#include "base/json_text.h"
#include "base/paths.h"
#include "base/result_codes.h"
#include "base/text.h"
#include "bridge/worker_thread.h"
#include "diagnostics/logger.h"
#include "download/presigned_url.h"
#include "download/url_for_log.h"
#include "platform/download_cache.h"
#include "platform/system.h"

namespace {

constexpr char kCategory[] = "Engine.Download";

// Builds for tests only (VRH_TEST_HOOKS): a shipped program always waits out its pauses.
uint32_t RetryPausePercent() {
#ifndef VRH_TEST_HOOKS
  return 100;
#else
  const auto value = platform::GetEnv("VRH_TEST_RETRY_PAUSE_PERCENT");
  uint64_t percent = 0;
  if (!value || value->size() > 3 || !ParseDecimal(*value, percent) || percent > 100) return 100;
  return static_cast<uint32_t>(percent);
#endif
}

}  // namespace

std::string DownloadCacheFolderOfRun() {
#ifdef VRH_TEST_HOOKS
  // The Windows system gives every program under Wine the prefix's one folder: the tests give
  // each run its own.
  if (const auto folder = platform::GetEnv("VRH_TEST_DOWNLOAD_CACHE"); folder && !folder->empty()) {
    return platform::MakePrivateFolder(*folder).ok() ? *folder : std::string();
  }
#endif
  return platform::DownloadCacheFolder();
}

DownloadDependencies DefaultDownloadDependencies() {
  DownloadDependencies dependencies;
  dependencies.openHttpSession = [](const std::string& userAgent, const platform::ProxySetting& proxy,
                                    ErrorValue& error) { return platform::OpenHttpSession(userAgent, error, proxy); };
  dependencies.createFile = [](const std::string& path, ErrorValue& error) {
    return platform::CreateWritableFile(path, error);
  };
  dependencies.createTransferService = [](std::unique_ptr<platform::TransferService>& service) {
    return platform::CreateTransferService(service);
  };
  dependencies.sleep = [percent = RetryPausePercent()](uint32_t ms, const std::atomic<bool>& cancel) {
    // In short steps, so a cancel during a pause of a minute ends the run at once.
    constexpr auto kStep = std::chrono::milliseconds(50);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(uint64_t{ms} * percent / 100);
    while (!cancel.load()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) break;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kStep, end - now));
    }
  };
  // One list for the whole run of the program.
  static const std::shared_ptr<BusyHosts> busyHosts = std::make_shared<BusyHosts>();
  dependencies.busyHosts = busyHosts;
  dependencies.downloadCacheFolder = DownloadCacheFolderOfRun;
  return dependencies;
}

std::string CompletionDocument(const std::string& destination, const std::string& url) {
  return ToCompactJson(Json{{"des", destination}, {"url", url}});
}

DownloadEngine::DownloadEngine(DownloadDependencies deps) : dependencies(std::move(deps)) {}

bool DownloadEngine::Start(const std::string& downloadUrl, const std::string& destination,
                           const std::string& callbackId) {
  // A running worker owns the record, the URL and its cancel flag: a refused start touches none.
  if (running.exchange(true)) return false;
  record = ActionResult{};
  record.cbid = callbackId;
  record.jsp = "onDownloadProgress";
  record.name = "UtlDwldFile";
  url = downloadUrl;
  destinationPath = destination;
  Logger::Log(LogLevel::Debug, kCategory, "StartDownload url=" + UrlForLog(url) + ", dest=" + destinationPath);
  cancelRequested.exchange(false);

  std::shared_ptr<DownloadEngine> self = weak_from_this().lock();
  if (self && workers.Start([self] {
        self->RunGuarded();
        self->running.exchange(false);
      })) {
    return true;
  }
  // Without a worker the page still gets its one answer.
  Logger::Log(LogLevel::Error, kCategory, "Could not start the download worker");
  record.result = kResultNoSystemResources;
  record.message = "Failed to start the download worker";
  running.exchange(false);
  if (onComplete) onComplete(record);
  return false;
}

void DownloadEngine::RunGuarded() {
  finished_ = false;
  try {
    Run();
    return;
  } catch (const std::bad_alloc&) {
    record.result = kResultNotEnoughMemory;
  } catch (...) {
    record.result = kResultTransferFailed;
  }
  // Nothing may end the process; the run still ends with its one report.
  Logger::Log(LogLevel::Error, kCategory, "Download failed inside the engine, result=" + std::to_string(record.result));
  // Finish sets finished_ as its first step. An exception thrown by onComplete therefore arrives
  // here with it already true, and no second report is sent.
  if (!finished_) {
    record.message = "Download failed: internal error";
    try {
      Finish();
    } catch (...) {
      running.exchange(false);
    }
  }
}

void DownloadEngine::Run() {
  const std::string folder = ParentFolder(destinationPath);
  if (folder.empty() || !platform::MakePrivateFolder(folder).ok()) {
    Logger::Log(LogLevel::Error, kCategory, "Could not create the download folder " + folder);
    record.result = kResultCannotMake;
    record.message = "Failed to create the download folder " + folder;
    Finish();
    return;
  }

  const auto t0 = std::chrono::steady_clock::now();
  if (IsPresignedStorageUrl(url)) {
    if (const uint32_t result = HttpDownload(); result != 0) record.result = result;
    Finish();
    return;
  }
  RunBitsJob(t0);
}

void DownloadEngine::Finish() {
  finished_ = true;
  running.exchange(false);
  if (onComplete) {
    // On success the completion document replaces the message; after a failure the text set by the
    // failing step goes out unchanged.
    if (record.result == 0) record.message = CompletionDocument(destinationPath, url);
    onComplete(record);
  }
}
