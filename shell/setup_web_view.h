// The host object: what the handlers share. The front end builds one and hands it on; it
// lives until the process ends.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "bridge/emitters.h"
#include "bridge/worker_thread.h"
#include "download/download_actions.h"
#include "install/install_actions.h"
#include "platform/host_window.h"
#include "platform/web_view.h"
#include "shell/close_request.h"

class AppLauncher;
class DownloadEngine;
class ZipEngine;

struct SetupWebView {
  platform::HostWindow* hwnd = nullptr;  // the main window; not owned, never freed
  // Null until the control is ready; null means the page cannot be reached.
  std::unique_ptr<platform::WebView> webView;
  // The control could not be started: there is no page to ask, now or later (UI thread).
  bool controlFailed = false;
  // The window's close request until the page answers it (UI thread).
  CloseRequest closeRequest;
  std::string uiFolder;
  // An unattended run: the window is never shown and the page answers for itself; the
  // process ends with the outcome the page reported with doClose (UI thread).
  bool unattended = false;
  std::optional<uint32_t> outcome;
  // Engines are shared with their worker, so a replaced engine lives until its worker has ended.
  std::shared_ptr<ZipEngine> unzipEngine;
  std::shared_ptr<DownloadEngine> downloadEngine;
  std::shared_ptr<AppLauncher> appLauncher;
  std::atomic<bool> closing{false};
  std::atomic<bool> cleanUpRunning{false};
  std::atomic<bool> installerRan{false};
  std::unique_ptr<Json> downloadConfig;
  // Work folders with "/" separators; appended by downloads and extractions, never shortened.
  std::vector<std::string> workPaths;
  // The download folders among them, the only places an archive may be deleted from.
  std::vector<std::string> downloadFolders;

  // The workers of every action, which the front end waits for before it ends.
  Workers workers;
  // Every answer to the page goes to the main window (which an unattended run never shows).
  PageEmitters Emitters() const { return PageEmitters(hwnd, !unattended); }
  // Each engine's actions see only the fields they use, through a view asked for by name.
  explicit operator DownloadHost() {
    return {Emitters(), workers,         webView,        downloadConfig, downloadEngine,
            workPaths,  downloadFolders, cleanUpRunning, installerRan,   closing};
  }
  explicit operator InstallHost() {
    return {Emitters(), workers,         hwnd,    downloadConfig, unzipEngine, appLauncher,
            workPaths,  downloadFolders, closing, installerRan};
  }
};
