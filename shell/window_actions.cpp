#include "shell/window_actions.h"

#include <chrono>
#include <thread>

#include "bridge/dev_mode.h"
#include "bridge/emitters.h"
#include "diagnostics/logger.h"
#include "download/download_actions.h"
#include "download/download_engine.h"
#include "install/zip_engine.h"
#include "platform/host_window.h"
#include "shell/setup_web_view.h"
#include "shell/unattended_run.h"

namespace {

// doClose asks the page again while work runs; the pause keeps that exchange from spinning.
constexpr int kCloseAgainDelayMs = 250;
// How long the clean-up waits for a cancelled download to let go of its file, and how often it looks.
constexpr std::chrono::seconds kDownloadStopWait{30};
constexpr std::chrono::milliseconds kDownloadStopPoll{20};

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
  // A running extraction or download is stopped first and its folder removed only once it has
  // stopped writing (after every extraction it replaced): Windows keeps a file that is still
  // open from being deleted (error 32), and a download left running would write into a folder
  // that is going. Both systems end such a download with 1602.
  std::shared_ptr<ZipEngine> extraction = host.unzipEngine;
  std::shared_ptr<DownloadEngine> download = host.downloadEngine;
  if (extraction) extraction->cancelRequested.store(true);
  if (download && download->running.load()) download->cancelRequested.exchange(true);
  DoCleanUp(DownloadHost(host), callbackId, [extraction, download] {
    if (extraction) extraction->WaitUntilStopped();
    const auto giveUp = std::chrono::steady_clock::now() + kDownloadStopWait;
    while (download && download->running.load() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(kDownloadStopPoll);
    }
  });
}

bool StartClosing(SetupWebView& host) {
  if (host.closing.exchange(true)) return false;
  // From here on no download or extraction starts, so the list the clean-up takes now is
  // complete; it runs once every writer has stopped, and after a clean-up already running.
  DoCancel(host, "");
  std::shared_ptr<ZipEngine> extraction = host.unzipEngine;
  CleanUpAfterRunning(DownloadHost(host), [extraction] {
    if (extraction) extraction->WaitUntilStopped();
    WaitForDownloadsToStop();
  });
  return true;
}

void DoClose(SetupWebView& host, const Json& request) {
  if (host.unattended) {
    // The page says how its road ended. The first word stands: a close asked again while work
    // winds down, or a page reloaded meanwhile that meets only refusals, does not change it.
    if (const auto outcome = OutcomeMember(request)) {
      if (!host.outcome) host.outcome = outcome;
    } else if (request.is_object() && request.contains("exitCode")) {
      Logger::Log(LogLevel::Warn, "engine", "doClose exitCode is not a code from 0 to 4294967295; ignored");
    }
  }
  StartClosing(host);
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
