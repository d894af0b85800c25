// doCleanUp: removes the work folders of downloads and extractions on a worker thread.
#include "download/clean_up.h"

#include <atomic>
#include <exception>
#include <functional>

#include "base/result_codes.h"
#include "bridge/emitters.h"
#include "bridge/worker_thread.h"
#include "diagnostics/logger.h"
#include "download/download_actions.h"
#include "platform/folder_tree.h"
#include "platform/work_folder.h"

namespace {
}

void RunCleanUp(const PageEmitters& emit, const std::vector<std::string>& paths, const std::string& callbackId) {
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
    // Work folders that a crashed or killed run left behind; live runs keep theirs.
    for (const std::string& path : platform::RemoveAbandonedWorkFolders()) {
      Logger::Log(LogLevel::Info, "engine", "Clean-up removed the abandoned work folder " + path);
    }
  } catch (const std::exception&) {
    record.result = 8;  // ERROR_NOT_ENOUGH_MEMORY
  }
  if (!callbackId.empty()) emit.Complete(record);
}

void DoCleanUp(const DownloadHost& host, const std::string& callbackId, std::function<void()> untilWritersStop) {
  if (host.cleanUpRunning.exchange(true)) return;
  std::atomic<bool>* running = &host.cleanUpRunning;
  const bool started = host.workers.Start(
      [emit = host.emit, paths = host.workPaths, callbackId, running, untilWritersStop = std::move(untilWritersStop)] {
        if (untilWritersStop) untilWritersStop();
        RunCleanUp(emit, paths, callbackId);
        running->exchange(false);
      });
  if (started) return;
  running->exchange(false);
  Logger::Log(LogLevel::Error, "engine", "Could not start the clean-up worker");
  if (!callbackId.empty()) {
    ActionResult record;
    record.cbid = callbackId;
    record.result = kResultNoSystemResources;
    record.message = "Failed to start the clean-up";
    host.emit.Complete(record);
  }
}
