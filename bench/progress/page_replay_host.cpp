// The program's window with its download and extraction engines replaced by a replay: the same
// host window, web view, page folder beside the program and routing table as
// product-downloader, but doDownload, doUnZip and doLaunchSetup (and the benchmark's own
// "vrhBench*" messages) are not handled. Every message of the page is printed to standard
// output, one JSON line each, so the replay knows where the page stands. Every line read from standard input is one script, posted to the window from a
// worker thread as the engines' reports are, and run in the page by the window's procedure.
// The end of the input closes the window.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "bridge/dispatcher.h"
#include "platform/desktop.h"
#include "platform/system.h"
#include "platform/web_view_loader.h"
#include "shell/routing_table.h"
#include "shell/setup_web_view.h"
#include "shell/web_view_host.h"
#include "shell/window_placement.h"
#include "shell/window_proc.h"

namespace {

constexpr unsigned kMsgEndOfInput = 1200;

bool Intercepted(const std::string& json) {
  const Json request = ParseWebMessage(json);
  if (!request.is_object()) return false;
  const auto action = request.find("action");
  if (action == request.end() || !action->is_string()) return false;
  const std::string name = action->get<std::string>();
  return name == "doDownload" || name == "doUnZip" || name == "doLaunchSetup" || name.rfind("vrhBench", 0) == 0;
}

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// As the program's own completion, then every message of the page goes past the interception.
int OnControllerCompleted(SetupWebView& host, int code, std::unique_ptr<platform::WebView> view) {
  const int result = OnWebViewControllerCompleted(host, code, std::move(view));
  if (result < 0 || !host.webView) return result;
  host.webView->SetMessageHandler([&host, routes = BuildRoutingTable(host)](const platform::WebMessage& message) {
    if (!message.topFrame || message.origin != PageOrigin()) return;
    Print(message.json);
    if (!Intercepted(message.json)) HandleWebMessage(routes, message.json);
  });
  return result;
}

}  // namespace

int main() {
  platform::PinLocalTimeZone();
  platform::CloseWebViewInspectorServers();
  if (!platform::StartWindowing()) return 1;
  std::unique_ptr<platform::HostWindow> created =
      platform::CreateHostWindow({kHostWindowWidth, kHostWindowHeight, ""});
  if (!created) return 1;
  // Never freed, and held from a static for the leak checks (as in RunHost).
  static platform::HostWindow* mainWindow = nullptr;
  static SetupWebView* mainHost = nullptr;
  platform::HostWindow* window = mainWindow = created.release();
  SetupWebView* host = mainHost = CreateSetupWebView(window);
  window->SetProcedure([host, window](unsigned message, std::unique_ptr<std::string> script) {
    if (message == kMsgEndOfInput) {
      window->Quit(0);
      return;
    }
    HostWindowProcedure(*host, *window, message, std::move(script));
  });
  window->Show();

  const int started = platform::CreateWebViewEnvironment(
      PageScheme(), [host](int code, std::unique_ptr<platform::WebViewEnvironment> environment) {
        if (code < 0 || !environment) return platform::kWebViewFailed;
        return environment->CreateController(*host->hwnd, [host](int completed, std::unique_ptr<platform::WebView> view) {
          return OnControllerCompleted(*host, completed, std::move(view));
        });
      });
  if (started < 0) return 1;

  std::thread([window] {
    std::string line;
    while (std::getline(std::cin, line)) window->Post(platform::kMsgExecuteScript, std::make_unique<std::string>(line));
    window->Post(kMsgEndOfInput);
  }).detach();
  const int code = window->RunLoop();
  // The reader may still wait on its input; nothing needs tearing down.
  std::fflush(stdout);
  std::_Exit(code);
}
