// The one host object every handler shares. It lives until the process ends.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "bridge/json_text.h"
#include "platform/web_view.h"

namespace platform {
class HostWindow;
}
class DownloadEngine;
class ZipEngine;
class AppLauncher;

struct SetupWebView {
  explicit SetupWebView(platform::HostWindow* window) : hwnd(window) {}

  // Null until the control is ready; null means the page cannot be reached.
  std::unique_ptr<platform::WebView> webView;
  platform::HostWindow* hwnd = nullptr;
  std::string uiFolder;
  // Engines are shared with their worker, so a replaced engine lives until its worker has ended.
  std::shared_ptr<ZipEngine> unzipEngine;
  std::shared_ptr<DownloadEngine> downloadEngine;
  std::shared_ptr<AppLauncher> appLauncher;
  std::atomic<bool> closing{false};
  std::atomic<bool> cleanUpRunning{false};
  std::unique_ptr<Json> downloadConfig;
  // Work folders with "/" separators; appended by downloads and extractions, never shortened.
  std::vector<std::string> workPaths;
  // The download folders among them, the only places an archive may be deleted from.
  std::vector<std::string> downloadFolders;
};

extern SetupWebView* g_setupWebView;

// A download or extraction engine still runs, or a clean-up does.
bool HostWorkIsRunning(const SetupWebView& host);
