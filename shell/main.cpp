// product-downloader: one copy at a time, never while the product's own setup runs.
#include <cstring>

#include "base/result_codes.h"
#include "bridge/app_handles.h"
#include "platform/named_lock.h"
#include "platform/web_view_loader.h"
#include "shell/run_host.h"

namespace {

constexpr char kProductSetupGuard[] = "vornhalSetup-aefbe7a3-20a3-40d5-87b1-d1f128cef144";
constexpr char kSingleInstanceGuard[] = "vornhalSetupESD-02c7dcb8-e644-4804-934d-5a442668112e";

}  // namespace

int main(int argc, char** argv) {
  // Only a WebDriver session that started the program passes this.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) platform::AllowWebViewAutomation(true);
  }

  // Probed only: held by the product's setup while it runs.
  {
    const platform::NamedLock setupGuard(kProductSetupGuard);
    if (setupGuard.status() == platform::NamedLock::Status::kAlreadyExists) return kResultAlreadyRunning;
  }
  // Held for the life of the window; a guard that cannot be made is done without.
  const platform::NamedLock instanceGuard(kSingleInstanceGuard);
  if (instanceGuard.status() == platform::NamedLock::Status::kAlreadyExists) return kResultAlreadyRunning;

  g_appHandles = new AppHandles{};  // never freed
  return RunHost();
}
