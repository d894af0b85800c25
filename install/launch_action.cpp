#include <memory>

#include "base/result_codes.h"
#include "bridge/emitters.h"
#include "install/app_launcher.h"
#include "install/install_actions.h"
#include "platform/host_window.h"

namespace {

// "skuSettings" -> "installerArgs" of the stored settings; anything unreadable gives "".
std::string InstallerArguments(const InstallHost& host) {
  // Caught here so that unreadable settings mean a launch without arguments; DoLaunchSetup's own
  // catch would drop the whole request.
  try {
    if (!host.downloadConfig || !host.downloadConfig->is_object()) return {};
    const auto sku = host.downloadConfig->find("skuSettings");
    if (sku == host.downloadConfig->end() || !sku->is_object()) return {};
    return StringMember(*sku, "installerArgs");
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

void DoLaunchSetup(const InstallHost& host, Json request) {
  ActionResult record;
  std::string executablePath;
  std::string arguments;
  try {
    std::string launcherName = StringMember(request, "launcherName");
    if (launcherName.empty()) launcherName = "Setup.exe";
    executablePath = ExecutablePathOf(StringMember(request, "unzipdir"), launcherName);
    record.cbid = StringMember(request, "callbackId");
    arguments = InstallerArguments(host);
  } catch (const std::exception&) {
    return;  // a malformed request is ignored before the window is touched
  }

  if (host.hwnd) host.hwnd->Hide();
  try {
    host.appLauncher = std::make_shared<AppLauncher>();
    record.result = host.appLauncher->LaunchAndWait(executablePath, arguments);
    // Before the reply: a clean-up the page asks for next must see it.
    if (host.appLauncher->Ran()) host.installerRan.store(true);
  } catch (const std::exception&) {
    record.result = kResultNotStarted;
  }
  // The reply shows the window again.
  host.emit.Complete(record);
}
