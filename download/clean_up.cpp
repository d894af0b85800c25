// doCleanUp: removes the work folders of downloads and extractions on a worker thread.
#include "download/clean_up.h"

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

#include "base/result_codes.h"
#include "bridge/emitters.h"
#include "bridge/worker_thread.h"
#include "diagnostics/logger.h"
#include "download/download_actions.h"
#include "download/download_engine.h"
#include "download/resume_store.h"
#include "platform/folder_tree.h"
#include "platform/work_folder.h"

namespace {

// The close's clean-up when it had to wait for one in progress; that one's worker runs it next.
struct QueuedCleanUp {
  std::vector<std::string> paths;
  std::function<void()> untilWritersStop;
};

// Guards the queued clean-up and every change of cleanUpRunning that ends a worker's run.
std::mutex& QueueMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<QueuedCleanUp>& Queued() {
  static auto* queued = new std::optional<QueuedCleanUp>();  // workers may outlive main
  return *queued;
}

void RunCleanUps(const PageEmitters& emit, std::vector<std::string> paths, std::string callbackId,
                 std::function<void()> untilWritersStop, std::atomic<bool>* running,
                 const std::atomic<bool>* installerRan) {
  while (true) {
    if (untilWritersStop) untilWritersStop();
    RunCleanUp(emit, paths, callbackId, installerRan->load());
    std::lock_guard lock(QueueMutex());
    if (!Queued()) {
      running->exchange(false);
      return;
    }
    paths = std::move(Queued()->paths);
    untilWritersStop = std::move(Queued()->untilWritersStop);
    callbackId.clear();
    Queued().reset();
  }
}

bool StartCleanUpWorker(const DownloadHost& host, const std::string& callbackId,
                        std::function<void()> untilWritersStop) {
  return host.workers.Start([emit = host.emit, paths = host.workPaths, callbackId, running = &host.cleanUpRunning,
                             installerRan = &host.installerRan,
                             untilWritersStop = std::move(untilWritersStop)]() mutable {
    RunCleanUps(emit, std::move(paths), callbackId, std::move(untilWritersStop), running, installerRan);
  });
}

}  // namespace

void RunCleanUp(const PageEmitters& emit, const std::vector<std::string>& paths, const std::string& callbackId,
                bool installerRan) {
  ActionResult record;
  record.cbid = callbackId;
  try {
    Json list = Json::array();
    for (const std::string& path : paths) {
      list.push_back(path);
      if (!platform::IsFolder(path)) {
        // Gone already: a mark its maker wrote just after an earlier clean-up took the folder
        // guards nothing.
        platform::ReleaseWorkFolder(path);
        continue;
      }
      // A folder that cannot be removed does not stop the others; the first failure is the result.
      if (const ErrorValue error = platform::RemoveFolderTree(path); !error.ok()) {
        Logger::Log(LogLevel::Warn, "engine",
                    "Clean-up could not remove " + path + ", error " + std::to_string(error.code));
        if (record.result == 0) record.result = error.code;
      }
    }
    record.message = ToCompactJson(list);
    // Work folders that a crashed or killed run left behind; live runs keep theirs.
    for (const std::string& path : platform::RemoveAbandonedWorkFolders()) {
      Logger::Log(LogLevel::Info, "engine", "Clean-up removed the abandoned work folder " + path);
    }
    // Before the installer has run, an unfinished download waits there for the next try.
    if (installerRan) ClearDownloadCache(DownloadCacheFolderOfRun());
  } catch (const std::exception&) {
    record.result = 8;  // ERROR_NOT_ENOUGH_MEMORY
  }
  if (!callbackId.empty()) emit.Complete(record);
}

void DoCleanUp(const DownloadHost& host, const std::string& callbackId, std::function<void()> untilWritersStop) {
  if (host.cleanUpRunning.exchange(true)) return;
  std::atomic<bool>* running = &host.cleanUpRunning;
  if (host.closing.load()) {
    // The close's own clean-up has visited every path already (none is added after it), and
    // a worker started now could be cut off as the window goes.
    running->exchange(false);
    if (callbackId.empty()) return;
    ActionResult record;
    record.cbid = callbackId;
    try {
      record.message = ToCompactJson(Json(host.workPaths));
    } catch (const std::exception&) {
      record.result = kResultNotEnoughMemory;
    }
    host.emit.Complete(record);
    return;
  }
  if (StartCleanUpWorker(host, callbackId, std::move(untilWritersStop))) return;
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

void CleanUpAfterRunning(const DownloadHost& host, std::function<void()> untilWritersStop) {
  std::lock_guard lock(QueueMutex());
  // A worker still running takes the queued one before it clears the flag (under this lock).
  if (host.cleanUpRunning.load()) {
    Queued() = QueuedCleanUp{host.workPaths, std::move(untilWritersStop)};
    return;
  }
  host.cleanUpRunning.exchange(true);
  if (StartCleanUpWorker(host, "", std::move(untilWritersStop))) return;
  host.cleanUpRunning.exchange(false);
  Logger::Log(LogLevel::Error, "engine", "Could not start the clean-up worker");
}
