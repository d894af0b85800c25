#include "shell/web_view_host.h"

#include "base/paths.h"
#include "bridge/dev_mode.h"
#include "bridge/dispatcher.h"
#include "build_settings.h"
#include "diagnostics/logger.h"
#include "platform/host_window.h"
#include "platform/system.h"
#include "shell/routing_table.h"
#include "shell/setup_web_view.h"

namespace {

void OnWebMessage(const RoutingTable& routes, const platform::WebMessage& message) {
  // Only the top frame of the page's own origin may drive the program.
  if (!message.topFrame || message.origin != PageOrigin()) {
    Logger::Log(LogLevel::Warn, "engine",
                "Dropped web message from " + std::string(message.topFrame ? "" : "sub-frame of ") +
                    (message.origin.empty() ? "unknown origin" : message.origin));
    return;
  }
  HandleWebMessage(routes, message.json);
}

}  // namespace

std::string PageScheme() { return build_settings::kPageScheme; }

std::string PageOrigin() { return build_settings::kPageOrigin; }

std::string StartAddress() { return PageOrigin() + "/index.html"; }

SetupWebView* CreateSetupWebView(platform::HostWindow* window) {
  auto* host = new SetupWebView();
  host->hwnd = window;
  host->uiFolder = ParentFolder(platform::ProgramPath()) + "/UI";
  Logger::Initialize(platform::TempFolder() + "/Vornhal/Logs", "ProductDownloader");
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
  webView.SetMessageHandler([routes = BuildRoutingTable(host)](const platform::WebMessage& message) {
    OnWebMessage(routes, message);
  });
  webView.ClearCache();
  webView.Navigate(StartAddress());
  Logger::Log(LogLevel::Info, "engine", "WebView navigated to start page");
  return 0;
}
