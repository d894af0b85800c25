#include "shell/web_view_host.h"

#include "bridge/dev_mode.h"
#include "bridge/dispatcher.h"
#include "bridge/setup_web_view.h"
#include "build_settings.h"
#include "diagnostics/log_folder.h"
#include "diagnostics/logger.h"
#include "platform/host_window.h"
#include "platform/system.h"
#include "shell/ignored_requests.h"
#include "shell/window_proc.h"

namespace {

std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void OnWebMessage(SetupWebView& host, const platform::WebMessage& message) {
  // Only the top frame of the page's own origin may drive the program.
  if (!message.topFrame || message.origin != PageOrigin()) {
    Logger::Log(LogLevel::Warn, "engine",
                "Dropped web message from " + std::string(message.topFrame ? "" : "sub-frame of ") +
                    (message.origin.empty() ? "unknown origin" : message.origin));
    return;
  }
  if (const char* ignored = HandleWebMessage(host, message.json)) WarnIgnoredRequest(ignored, message.json.size());
}

}  // namespace

std::string PageOrigin() { return build_settings::kPageOrigin; }

std::string StartAddress() { return PageOrigin() + "/index.html"; }

SetupWebView* CreateSetupWebView(platform::HostWindow* window) {
  auto* host = new SetupWebView(window);
  host->uiFolder = ParentFolder(platform::ProgramPath()) + "/UI";
  // A folder of the user's own (VRH_LOG_DIR still wins inside the logger).
  Logger::Initialize(DefaultLogFolder([](const std::string& name) { return platform::GetEnv(name); },
                                      platform::AccountHomeFolder()),
                     "ProductDownloader");
  return host;
}

void InitializeSetupWebView(SetupWebView& host, const WebViewLoader& loader) {
  Logger::Log(LogLevel::Info, "engine", "SetupWebView::Initialize called");
  loader([&host](int code, std::unique_ptr<platform::WebViewEnvironment> environment) {
    return OnWebViewEnvironmentCompleted(host, code, std::move(environment));
  });
}

int OnWebViewEnvironmentCompleted(SetupWebView& host, int /*code*/,
                                  std::unique_ptr<platform::WebViewEnvironment> environment) {
  if (!environment || !host.hwnd) return platform::kWebViewFailed;
  return environment->CreateController(*host.hwnd, [&host](int code, std::unique_ptr<platform::WebView> view) {
    return OnWebViewControllerCompleted(host, code, std::move(view));
  });
}

int OnWebViewControllerCompleted(SetupWebView& host, int code, std::unique_ptr<platform::WebView> view) {
  if (code < 0 || !view) return platform::kWebViewFailed;
  host.webView = std::move(view);
  platform::WebView& webView = *host.webView;
  const bool dev = IsDevModeEnabled();
  webView.SetSettings(dev, dev);
  webView.MapOriginToFolder(PageOrigin(), host.uiFolder);
  if (host.hwnd) webView.SetBounds(host.hwnd->ClientRect());
  webView.SetMessageHandler([&host](const platform::WebMessage& message) { OnWebMessage(host, message); });
  webView.SetLoadHandler([&host] {
    if (host.hwnd) host.hwnd->Post(kMsgPageLoaded);
  });
  webView.ClearCache();
  webView.Navigate(StartAddress());
  Logger::Log(LogLevel::Info, "engine", "WebView navigated to start page");
  return 0;
}
