#include "shell/window_proc.h"

#include "bridge/action_result.h"
#include "bridge/app_handles.h"
#include "platform/host_window.h"
#include "shell/setup_web_view.h"

void HostWindowProcedure(SetupWebView& host, platform::HostWindow& window, unsigned message,
                         std::unique_ptr<std::string> script) {
  switch (message) {
    case platform::kMsgDestroy:
      window.Quit(0);
      break;
    case platform::kMsgClose: {
      // Without a page to ask (a control that never came up) the window closes at once.
      if (host.webView) {
        platform::HostWindow* main = g_appHandles && g_appHandles->mainWindow ? g_appHandles->mainWindow : &window;
        main->Post(platform::kMsgExecuteScript, std::make_unique<std::string>(kCloseRequestScript));
      } else {
        window.Post(platform::kMsgHostDestroy);
      }
      break;
    }
    case platform::kMsgExecuteScript:
      if (script && host.webView) host.webView->ExecuteScript(*script);
      break;  // the script is freed here in every case
    case platform::kMsgCloseAgain:
      window.Post(platform::kMsgClose);
      break;
    case platform::kMsgHostDestroy:
      window.Destroy();
      break;
    default:
      break;
  }
}
