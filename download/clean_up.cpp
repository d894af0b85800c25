// doCleanUp: removes the work folders of downloads and extractions on a worker thread.
#include "download/clean_up.h"

#include <atomic>
#include <exception>

#include "bridge/actions.h"
#include "bridge/emitters.h"
#include "bridge/setup_web_view.h"
#include "bridge/worker_thread.h"
#include "diagnostics/logger.h"
#include "install/zip_engine.h"
#include "platform/folder_tree.h"

namespace {
constexpr uint32_t kErrorNoSystemResources = 1450;
}

void RunCleanUp(const std::vector<std::string>& paths, const std::string& callbackId) {
  ActionResult record;
  record.cbid = callbackId;
  try {
    Json list = Json::array();
    for (const std::string& path : paths) {
      list.push_back(path);
      if (!platform::IsFolder(path)) continue;
      // A folder that cannot be removed does not stop the others; the first failure is the result.
      if (const uint32_t error = platform::RemoveFolderTree(path); error != 0) {
        Logger::Log(LogLevel::Warn, "engine", "Clean-up could not remove " + path + ", error " + std::to_string(error));
        if (record.result == 0) record.result = error;
      }
    }
    record.message = ToCompactJson(list);
  } catch (const std::exception&) {
    record.result = 8;  // ERROR_NOT_ENOUGH_MEMORY
  }
  if (!callbackId.empty()) SendActionComplete(record);
}

void DoCleanUp(SetupWebView& host, const std::string& callbackId) {
  if (host.cleanUpRunning.exchange(true)) return;
  std::atomic<bool>* running = &host.cleanUpRunning;
  // A running extraction is stopped first and its folder removed only once it has stopped
  // writing (after every extraction it replaced), or its later files would stay behind.
  std::shared_ptr<ZipEngine> extraction = host.unzipEngine;
  if (extraction) extraction->cancelRequested.store(true);
  const bool started = StartDetachedWorker([paths = host.workPaths, callbackId, running, extraction] {
    if (extraction) extraction->WaitUntilStopped();
    RunCleanUp(paths, callbackId);
    running->exchange(false);
  });
  if (started) return;
  running->exchange(false);
  Logger::Log(LogLevel::Error, "engine", "Could not start the clean-up worker");
  if (!callbackId.empty()) {
    ActionResult record;
    record.cbid = callbackId;
    record.result = kErrorNoSystemResources;
    record.message = "Failed to start the clean-up";
    SendActionComplete(record);
  }
}
