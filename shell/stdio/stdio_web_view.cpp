/*
 * Prints scripts to standard output and feeds input lines to the message handler as top-frame
 * messages from the page's origin, as OnWebMessage requires.
 */
#include "shell/stdio/stdio_web_view.h"

#include <cstdio>

#include "shell/stdio/stdio_window.h"
#include "shell/web_view_host.h"

void StdioWebView::ExecuteScript(const std::string& script) {
  std::fwrite(script.data(), 1, script.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void StdioWebView::Deliver(const std::string& json) const {
  if (handler_) handler_(platform::WebMessage{json, PageOrigin(), true});
}

int StdioWebViewEnvironment::CreateController(platform::HostWindow& window, platform::ControllerCompleted completed) {
  auto& loop = static_cast<StdioWindow&>(window);
  // Completion runs as a later task of the loop, not inside this call.
  loop.PostTask([completed = std::move(completed)] { completed(0, std::make_unique<StdioWebView>()); });
  return 0;
}
