#include "download/download_engine.h"

#include <exception>
#include <new>
#include <thread>

#include "bridge/json_text.h"
#include "bridge/worker_thread.h"
#include "diagnostics/logger.h"
#include "download/hresult.h"
#include "download/presigned_url.h"
#include "download/url_for_log.h"
#include "platform/system.h"

namespace {

constexpr char kCategory[] = "Engine.Download";
constexpr uint32_t kErrorCannotMake = 82;            // ERROR_CANNOT_MAKE
constexpr uint32_t kErrorNoSystemResources = 1450;   // ERROR_NO_SYSTEM_RESOURCES
constexpr uint32_t kErrorNotEnoughMemory = 8;        // ERROR_NOT_ENOUGH_MEMORY
constexpr uint32_t kErrorInstallFailure = 1603;      // ERROR_INSTALL_FAILURE

uint32_t RetryPausePercent() {
  const auto value = platform::GetEnv("VRH_TEST_RETRY_PAUSE_PERCENT");
  if (!value || value->empty() || value->size() > 3) return 100;
  uint32_t percent = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return 100;
    percent = percent * 10 + static_cast<uint32_t>(c - '0');
  }
  return percent <= 100 ? percent : 100;
}

std::string ParentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

DownloadDependencies DefaultDownloadDependencies() {
  DownloadDependencies dependencies;
  dependencies.openHttpSession = [](const std::string& userAgent, uint32_t& error) {
    return platform::OpenHttpSession(userAgent, error);
  };
  dependencies.createFile = [](const std::string& path, uint32_t& error) {
    return platform::CreateWritableFile(path, error);
  };
  dependencies.createTransferService = [](std::unique_ptr<platform::TransferService>& service) {
    return platform::CreateTransferService(service);
  };
  dependencies.sleep = [percent = RetryPausePercent()](uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(uint64_t{ms} * percent / 100));
  };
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
  if (self && StartDetachedWorker([self] {
        self->RunGuarded();
        self->running.exchange(false);
      })) {
    return true;
  }
  // Without a worker the page still gets its one answer.
  Logger::Log(LogLevel::Error, kCategory, "Could not start the download worker");
  record.result = kErrorNoSystemResources;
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
    record.result = kErrorNotEnoughMemory;
  } catch (...) {
    record.result = kErrorInstallFailure;
  }
  // Nothing may end the process; the run still ends with its one report.
  Logger::Log(LogLevel::Error, kCategory, "Download failed inside the engine, result=" + std::to_string(record.result));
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
  const int32_t code = InitializeCom();
  if (code < 0) {
    record.result = HresultCode(code);
    record.message = "Failed to initialize COM: " + FormatHresult(static_cast<uint32_t>(code));
    Finish();
    return;
  }

  const std::string folder = ParentFolder(destinationPath);
  if (folder.empty() || !platform::MakePrivateFolder(folder)) {
    Logger::Log(LogLevel::Error, kCategory, "Could not create the download folder " + folder);
    record.result = kErrorCannotMake;
    record.message = "Failed to create the download folder " + folder;
    Finish();
    return;
  }

  const auto t0 = std::chrono::steady_clock::now();
  if (IsPresignedStorageUrl(url)) {
    const int32_t result = HttpDownload();
    if (result < 0) record.result = HresultCode(result);
    Finish();
    return;
  }
  RunBitsJob(t0);
}

int32_t DownloadEngine::InitializeCom() {
  comInitialized = false;
  return 0;
}

void DownloadEngine::Finish() {
  finished_ = true;
  comInitialized = false;
  running.exchange(false);
  if (onComplete) {
    if (record.result == 0) record.message = CompletionDocument(destinationPath, url);
    onComplete(record);
  }
}
