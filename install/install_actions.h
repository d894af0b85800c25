// The page's install actions: doUnZip (starts a worker) and doLaunchSetup (waits for the
// installer on the UI thread with the window hidden).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "bridge/emitters.h"
#include "bridge/worker_thread.h"
#include "platform/host_window.h"

class AppLauncher;
class ZipEngine;

// The parts of the host object these actions read and write (references into it).
struct InstallHost {
  PageEmitters emit;
  Workers workers;
  platform::HostWindow* hwnd;
  const std::unique_ptr<Json>& downloadConfig;
  std::shared_ptr<ZipEngine>& unzipEngine;
  std::shared_ptr<AppLauncher>& appLauncher;
  std::vector<std::string>& workPaths;
  // The download folders, the only places an archive may be deleted from.
  const std::vector<std::string>& downloadFolders;
  // The page has agreed to close: no new extraction starts.
  const std::atomic<bool>& closing;
  // Set once an installer has been started and has ended.
  std::atomic<bool>& installerRan;
};

void DoUnZip(const InstallHost& host, Json request);
void DoLaunchSetup(const InstallHost& host, Json request);
