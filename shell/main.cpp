// product-downloader on Linux.
#include <cstring>

#include "bridge/dev_mode.h"
#include "platform/system.h"
#include "platform/web_view_loader.h"
#include "shell/instance_guards.h"

int main(int argc, char** argv) {
  platform::PinLocalTimeZone();
  // Only a WebDriver session that started the program passes this.
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  }
  platform::AllowWebViewAutomation(automation);
  // An inspector server in the environment would let any local account drive the page.
  if (!automation && !IsDevModeEnabled()) platform::CloseWebViewInspectorServers();

  return RunGuardedHost();
}
