// product-downloader-stdio: the native side without a display. One web message per input
// line; every script the program runs in the page goes to standard output, one per line.
#include <csignal>
#include <deque>
#include <iostream>
#include <string>
#include <thread>

#include "bridge/worker_thread.h"
#include "platform/system.h"
#include "shell/setup_web_view.h"
#include "shell/stdio/stdio_web_view.h"
#include "shell/stdio/stdio_window.h"
#include "shell/web_view_host.h"
#include "shell/window_actions.h"
#include "shell/window_proc.h"

namespace {

constexpr int kIdlePollMs = 20;

// Lines read before the web view exists wait here, in order (loop thread only).
std::deque<std::string> g_pendingLines;

void DeliverPending(StdioWindow& window, SetupWebView& host) {
  auto* view = static_cast<StdioWebView*>(host.webView.get());
  if (!view) {
    window.PostTask([&window, &host] { DeliverPending(window, host); }, kIdlePollMs);
    return;
  }
  while (!g_pendingLines.empty()) {
    const std::string line = std::move(g_pendingLines.front());
    g_pendingLines.pop_front();
    view->Deliver(line);
  }
}

// At the end of the input: leave once no work runs and every worker has posted its last word.
void QuitWhenIdle(StdioWindow& window, SetupWebView& host) {
  if (!g_pendingLines.empty() || HostWorkIsRunning(host) || host.workers.Running() > 0) {
    window.PostTask([&window, &host] { QuitWhenIdle(window, host); }, kIdlePollMs);
    return;
  }
  window.Quit(0);
}

}  // namespace

int main() {
  platform::RestrictLibrarySearch();
  platform::PinLocalTimeZone();
  platform::KeepStandardOutputForScripts();  // one script per line, ending in "\n"; nothing else
#ifdef SIGPIPE
  // A reader that went away ends the output, not the process (Windows has no such signal).
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::ios::sync_with_stdio(false);

  // Never freed: detached workers may still use them while the process ends. Held from a
  // static, so that the leak checks of the sanitizer builds see them in use to the end.
  static StdioWindow* mainWindow = nullptr;
  static SetupWebView* mainHost = nullptr;
  StdioWindow* window = mainWindow = new StdioWindow();
  SetupWebView* host = mainHost = CreateSetupWebView(window);
  window->SetProcedure([host, window](unsigned message, std::unique_ptr<std::string> script) {
    HostWindowProcedure(*host, *window, message, std::move(script));
  });

  InitializeSetupWebView(*host, [window](platform::EnvironmentCompleted completed) {
    window->PostTask([completed = std::move(completed)] {
      completed(0, std::make_unique<StdioWebViewEnvironment>());
    });
    return 0;
  });

  std::thread([window, host] {
    std::string line;
    while (std::getline(std::cin, line)) {
      window->PostTask([window, host, line] {
        const bool waiting = !g_pendingLines.empty();
        g_pendingLines.push_back(line);
        if (!waiting) DeliverPending(*window, *host);
      });
    }
    window->PostTask([window, host] { QuitWhenIdle(*window, *host); });
  }).detach();

  const int code = window->RunLoop();
  std::fflush(stdout);
  return code;
}
