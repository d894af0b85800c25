#include "shell/window_actions.h"

#include "bridge/dev_mode.h"
#include "bridge/emitters.h"
#include "download/download_actions.h"
#include "download/download_engine.h"
#include "install/zip_engine.h"
#include "platform/host_window.h"
#include "shell/setup_web_view.h"

namespace {

// doClose asks the page again while work runs; the pause keeps that exchange from spinning.
constexpr int kCloseAgainDelayMs = 250;

}  // namespace

bool HostWorkIsRunning(const SetupWebView& host) {
  return (host.downloadEngine && host.downloadEngine->running.load()) ||
         (host.unzipEngine && host.unzipEngine->running.load()) || host.cleanUpRunning.load();
}

void DoCancel(SetupWebView& host, const std::string& callbackId) {
  if (host.downloadEngine) host.downloadEngine->cancelRequested.exchange(true);
  if (host.unzipEngine) host.unzipEngine->cancelRequested.exchange(true);
  if (!callbackId.empty()) {
    ActionResult record;
    record.cbid = callbackId;
    host.Emitters().Complete(record);
  }
}

void CleanUpWorkFolders(SetupWebView& host, const std::string& callbackId) {
  // A running extraction is stopped first and its folder removed only once it has stopped
  // writing (after every extraction it replaced).
  std::shared_ptr<ZipEngine> extraction = host.unzipEngine;
  if (extraction) extraction->cancelRequested.store(true);
  DoCleanUp(DownloadHost(host), callbackId, [extraction] {
    if (extraction) extraction->WaitUntilStopped();
  });
}

void DoClose(SetupWebView& host) {
  if (!host.closing.exchange(true)) {
    DoCancel(host, "");
    CleanUpWorkFolders(host, "");
  }
  if (!host.hwnd) return;
  if (HostWorkIsRunning(host)) {
    host.hwnd->PostDelayed(platform::kMsgCloseAgain, kCloseAgainDelayMs);
  } else {
    host.hwnd->Post(platform::kMsgHostDestroy);
  }
}

void DoCloseOverride(SetupWebView& host) {
  if (host.hwnd) host.hwnd->Post(platform::kMsgHostDestroy);
}

void DoMinimizeWnd(SetupWebView& host) {
  if (host.hwnd) host.hwnd->Minimize();
}

void OpenDevToolsWindow(SetupWebView& host) {
  if (IsDevModeEnabled() && host.webView) host.webView->OpenDevTools();
}
