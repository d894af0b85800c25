#include "shell/web_view_host.h"

#include <filesystem>

#include "base/paths.h"
#include "base/result_codes.h"
#include "bridge/dev_mode.h"
#include "bridge/dispatcher.h"
#include "build_settings.h"
#include "diagnostics/log_folder.h"
#include "diagnostics/logger.h"
#include "platform/host_window.h"
#include "platform/system.h"
#include "shell/ignored_requests.h"
#include "shell/page_folder.h"
#include "shell/routing_table.h"
#include "shell/setup_web_view.h"
#include "shell/unattended_run.h"
#include "shell/web_view_runtime.h"
#include "shell/window_proc.h"

namespace {

void OnWebMessage(SetupWebView& host, const RoutingTable& routes, const platform::WebMessage& message) {
  // Only the top frame of the page's own origin may drive the program.
  if (!message.topFrame || message.origin != PageOrigin()) {
    Logger::Log(LogLevel::Warn, "engine",
                "Dropped web message from " + std::string(message.topFrame ? "" : "sub-frame of ") +
                    (message.origin.empty() ? "unknown origin" : message.origin));
    return;
  }
  // Whatever it says, a page that speaks can answer a close request.
  host.closeRequest.Heard();
  if (const char* ignored = HandleWebMessage(routes, message.json)) WarnIgnoredRequest(ignored, message.json.size());
}

// What a control that cannot map the page folder reports (E_NOINTERFACE: the runtime lacks the call).
constexpr int kNoPageFolder = static_cast<int>(0x80004002);

// The control did not come up: the window stays without a page, says why, and its close
// button closes it at once (there is no page to ask).
void ReportControlFailure(SetupWebView& host, int code) {
  const std::string hresult = FormatHresult(static_cast<uint32_t>(code));
  Logger::Log(LogLevel::Error, "engine", "WebView failed to start: " + hresult);
  host.controlFailed = true;
  // No one would read the notice of an unattended run: it ends without an outcome.
  if (host.unattended) {
    if (host.hwnd) host.hwnd->Post(platform::kMsgHostDestroy);
    return;
  }
  // A close asked for while the control was starting has no page to wait for any more.
  if (host.hwnd && host.closeRequest.Pending()) host.hwnd->Post(platform::kMsgHostDestroy);
  if (host.hwnd) {
    // What to do first, in plain words; the code only in the details.
    const std::string runtime = web_view_runtime::kName;
    host.hwnd->ShowNotice("This program needs the " + runtime + ", which is missing or could not start.\n\n" +
                          "Install the " + runtime + " (" + web_view_runtime::kSource +
                          "), then start this program again.\n\nClose this window to quit.\n\nDetails: error " +
                          hresult);
  }
}

}  // namespace

std::string PageScheme() { return build_settings::kPageScheme; }

std::string PageOrigin() { return build_settings::kPageOrigin; }

std::string StartAddress(bool unattended) {
  return PageOrigin() + "/index.html" + (unattended ? kUnattendedQuery : "");
}

SetupWebView* CreateSetupWebView(platform::HostWindow* window) {
  auto* host = new SetupWebView();
  host->hwnd = window;
  host->uiFolder = PageFolder();
  // A folder of the user's own (VRH_LOG_DIR still wins inside the logger).
  Logger::Initialize(DefaultLogFolder([](const std::string& name) { return platform::GetEnv(name); },
                                      platform::AccountHomeFolder()),
                     "ProductDownloader");
  return host;
}

void InitializeSetupWebView(SetupWebView& host, const WebViewLoader& loader) {
  Logger::Log(LogLevel::Info, "engine", "SetupWebView::Initialize called");
  const int started = loader([&host](int code, std::unique_ptr<platform::WebViewEnvironment> environment) {
    return OnWebViewEnvironmentCompleted(host, code, std::move(environment));
  });
  // A negative result means the start itself failed, so the failure is reported here and not left
  // to the completion.
  if (started < 0) ReportControlFailure(host, started);
}

int OnWebViewEnvironmentCompleted(SetupWebView& host, int code,
                                  std::unique_ptr<platform::WebViewEnvironment> environment) {
  if (!host.hwnd) return platform::kWebViewFailed;
  if (!environment) {
    // A null environment is a failure even with code 0, which is then reported as kWebViewFailed;
    // a negative code is reported unchanged.
    ReportControlFailure(host, code < 0 ? code : platform::kWebViewFailed);
    return platform::kWebViewFailed;
  }
  const int started =
      environment->CreateController(*host.hwnd, [&host](int completedCode, std::unique_ptr<platform::WebView> view) {
        return OnWebViewControllerCompleted(host, completedCode, std::move(view));
      });
  if (started < 0) ReportControlFailure(host, started);
  return started;
}

void ReleaseWebView(SetupWebView& host) { host.webView.reset(); }

int OnWebViewControllerCompleted(SetupWebView& host, int code, std::unique_ptr<platform::WebView> view) {
  if (code < 0 || !view) {
    ReportControlFailure(host, code < 0 ? code : platform::kWebViewFailed);
    return platform::kWebViewFailed;
  }
  host.webView = std::move(view);
  platform::WebView& webView = *host.webView;
  const bool dev = IsDevModeEnabled();
  webView.SetSettings(dev, dev);
  if (!webView.MapOriginToFolder(PageOrigin(), host.uiFolder)) {
    // A control that cannot serve the page folder (a runtime too old for it) shows no page.
    host.webView.reset();
    ReportControlFailure(host, kNoPageFolder);
    return platform::kWebViewFailed;
  }
  if (host.hwnd) webView.SetBounds(host.hwnd->ClientRect());
  webView.SetMessageHandler([&host, routes = BuildRoutingTable(host)](const platform::WebMessage& message) {
    OnWebMessage(host, routes, message);
  });
  webView.SetLoadHandler([&host] {
    if (host.hwnd) host.hwnd->Post(kMsgPageLoaded);
  });
  webView.SetPageStateHandler([&host](platform::WebView::PageState state) {
    // A new document has said nothing yet; it is judged by its own messages, which follow.
    if (state == platform::WebView::PageState::kNewDocument) {
      host.closeRequest.NewDocument();
    } else if (host.hwnd) {
      host.hwnd->PostDelayed(kMsgPageLost, 0);
    }
  });
  webView.ClearCache();
  // The page that stands in for a missing start page waits for a user an unattended run has not.
  std::error_code error;
  if (host.unattended && !std::filesystem::is_regular_file(Utf8Path(host.uiFolder + "/index.html"), error)) {
    Logger::Log(LogLevel::Error, "engine", "Unattended run without a start page in " + host.uiFolder);
    if (host.hwnd) host.hwnd->Post(platform::kMsgHostDestroy);
    return 0;
  }
  webView.Navigate(StartAddress(host.unattended));
  Logger::Log(LogLevel::Info, "engine", "WebView navigated to start page");
  return 0;
}
