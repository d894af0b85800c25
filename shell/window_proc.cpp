#include "shell/window_proc.h"

#include <string>

#include "bridge/action_result.h"
#include "diagnostics/logger.h"
#include "download/download_engine.h"
#include "install/zip_engine.h"
#include "platform/host_window.h"
#include "shell/setup_web_view.h"
#include "shell/unattended_run.h"
#include "shell/window_actions.h"

namespace {

// While a close without the page's answer waits for its clean-up to end.
constexpr int kCloseWithoutPagePollMs = 250;

void AskThePage(const SetupWebView& host, platform::HostWindow& window) {
  platform::HostWindow& main = host.hwnd ? *host.hwnd : window;
  main.Post(platform::kMsgExecuteScript, std::make_unique<std::string>(kCloseRequestScript));
}

void ScheduleDeadline(const SetupWebView& host, platform::HostWindow& window) {
  window.PostDelayed(kMsgCloseDeadline, static_cast<int>(host.closeRequest.Wait().count()));
}

// Work whose loss a close without the page's consent could cause.
bool DownloadOrExtractionRuns(const SetupWebView& host) {
  return (host.downloadEngine && host.downloadEngine->running.load()) ||
         (host.unzipEngine && host.unzipEngine->running.load());
}

// A page that cannot answer gets the close it would have asked for: what doClose runs (cancel,
// clean-up), then the window goes once that work has ended.
void CloseWithoutThePage(SetupWebView& host, platform::HostWindow& window) {
  StartClosing(host);
  if (HostWorkIsRunning(host)) {
    window.PostDelayed(kMsgCloseDeadline, kCloseWithoutPagePollMs);
  } else {
    window.Post(platform::kMsgHostDestroy);
  }
}

void JudgeDeadline(SetupWebView& host, platform::HostWindow& window) {
  switch (host.closeRequest.Check(CloseRequest::Clock::now(), DownloadOrExtractionRuns(host), host.closing.load())) {
    case CloseRequest::Deadline::kClose:
      CloseWithoutThePage(host, window);
      break;
    case CloseRequest::Deadline::kWaitMore:
      ScheduleDeadline(host, window);
      break;
    case CloseRequest::Deadline::kNotDue:
    case CloseRequest::Deadline::kGiveUp:
    case CloseRequest::Deadline::kLeaveToPage:
      break;
  }
}

// 0 for a window its user closed; an unattended run's is the outcome of its road.
int ExitCodeOf(const SetupWebView& host) {
  if (!host.unattended) return 0;
  const int code = UnattendedExitCode(host.outcome);
  Logger::Log(LogLevel::Info, "engine",
              host.outcome ? "Unattended run ended: outcome " + std::to_string(*host.outcome) + ", exit code " +
                                 std::to_string(static_cast<uint32_t>(code))
                           : "Unattended run ended without an outcome from the page, exit code " +
                                 std::to_string(static_cast<uint32_t>(code)));
  return code;
}

}  // namespace

void HostWindowProcedure(SetupWebView& host, platform::HostWindow& window, unsigned message,
                         std::unique_ptr<std::string> script) {
  switch (message) {
    case platform::kMsgDestroy:
      window.Quit(ExitCodeOf(host));
      break;
    case platform::kMsgClose:
      // Without a page to ask (a control that failed to come up) the window closes at once.
      // While the control still starts the request is held: the page is asked once it has loaded.
      if (host.controlFailed) {
        window.Post(platform::kMsgHostDestroy);
        break;
      }
      if (host.webView) AskThePage(host, window);
      if (host.closeRequest.Asked(CloseRequest::Clock::now())) ScheduleDeadline(host, window);
      break;
    case platform::kMsgExecuteScript:
      if (script && host.webView) host.webView->ExecuteScript(*script);
      break;  // the script is freed here in every case
    case platform::kMsgCloseAgain:
      // doClose answered while work still runs: the request it answered is done with, and the
      // one this asks is new.
      host.closeRequest.Answered();
      window.Post(platform::kMsgClose);
      break;
    case platform::kMsgHostDestroy:
      host.closeRequest.Answered();
      window.Destroy();
      break;
    case kMsgCloseDeadline:
      JudgeDeadline(host, window);
      break;
    case kMsgPageLost:
      // A request held for a page that could answer is now the fallback's again.
      if (host.closeRequest.PageLost(CloseRequest::Clock::now())) ScheduleDeadline(host, window);
      // No one would close an unattended run whose page never comes back.
      if (host.unattended) window.PostDelayed(kMsgPageLostCheck, kUnattendedPageReturnMs);
      break;
    case kMsgPageLostCheck:
      // Ended as doClose would end it (cancel, clean-up), looked at again until that work is done.
      if (host.closeRequest.PageCanAnswer()) break;
      if (StartClosing(host)) {
        Logger::Log(LogLevel::Error, "engine", "Unattended run: the page was lost and did not come back");
      }
      if (HostWorkIsRunning(host)) {
        window.PostDelayed(kMsgPageLostCheck, kCloseWithoutPagePollMs);
      } else {
        window.Post(platform::kMsgHostDestroy);
      }
      break;
    case kMsgPageLoaded:
      // A request sent while the page was loading reached no one: the loaded page hears it now.
      if (host.webView && host.closeRequest.PageLoaded(CloseRequest::Clock::now())) {
        AskThePage(host, window);
        ScheduleDeadline(host, window);
      }
      break;
    default:
      break;
  }
}
