// The page's download actions: doDataExchange, doDownload and doCleanUp. All run on the UI
// thread; doDownload and doCleanUp start workers of their own.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "bridge/emitters.h"
#include "bridge/worker_thread.h"
#include "platform/web_view.h"

class DownloadEngine;

// The parts of the host object these actions read and write (references into it).
struct DownloadHost {
  PageEmitters emit;
  Workers workers;
  const std::unique_ptr<platform::WebView>& webView;  // null: the page cannot be reached
  std::unique_ptr<Json>& downloadConfig;
  std::shared_ptr<DownloadEngine>& downloadEngine;
  std::vector<std::string>& workPaths;
  std::vector<std::string>& downloadFolders;
  std::atomic<bool>& cleanUpRunning;
  // Set once an installer has run: the clean-up then empties the download cache.
  const std::atomic<bool>& installerRan;
  // The page has agreed to close: no new download starts.
  const std::atomic<bool>& closing;
};

void DoDataExchange(const DownloadHost& host, Json request);
void DoDownload(const DownloadHost& host, Json request);
// untilWritersStop runs on the clean-up worker before anything is removed: it returns once
// no other engine writes into the work folders any more (their later files would stay behind).
void DoCleanUp(const DownloadHost& host, const std::string& callbackId, std::function<void()> untilWritersStop = {});
// The close's clean-up, with the list as it is now: never dropped, it runs once the clean-up
// in progress (if any) has ended, and cleanUpRunning stays set until it has run too.
void CleanUpAfterRunning(const DownloadHost& host, std::function<void()> untilWritersStop);
// Returns once no download worker of this process writes any more (every one must have been
// cancelled, or this waits for it to finish).
void WaitForDownloadsToStop();
