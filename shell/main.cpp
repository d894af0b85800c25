// product-downloader on Linux.
#include <cstring>

#include "platform/web_view_loader.h"
#include "shell/instance_guards.h"

int main(int argc, char** argv) {
  // Only a WebDriver session that started the program passes this.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) platform::AllowWebViewAutomation(true);
  }
  return RunGuardedHost(nullptr);
}
