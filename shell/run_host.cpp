#include "shell/run_host.h"

#include "diagnostics/logger.h"
#include "platform/desktop.h"
#include "platform/web_view_loader.h"
#include "shell/setup_web_view.h"
#include "shell/web_view_host.h"
#include "shell/window_placement.h"
#include "shell/window_proc.h"

int RunHost(const HostOptions& options, const std::function<void(SetupWebView& host)>& built) {
  if (!platform::StartWindowing()) return 1;

  std::unique_ptr<platform::HostWindow> created =
      platform::CreateHostWindow({kHostWindowWidth, kHostWindowHeight, ""});
  if (!created) return 1;
  // Centred for the size the client area would have with the frame around it.
  const platform::FrameExtent frame = platform::WindowFrame(*created);
  const WindowOrigin origin = CenteredWindowOrigin(platform::PrimaryScreen(), kHostWindowWidth + frame.width,
                                                   kHostWindowHeight + frame.height);
  platform::PlaceWindow(*created, origin.x, origin.y);
  // Never freed: detached workers may still post to them while the process ends. Held from a
  // static, so that the leak checks of the sanitizer builds see them in use to the end.
  static platform::HostWindow* mainWindow = nullptr;
  static SetupWebView* mainHost = nullptr;
  platform::HostWindow* window = mainWindow = created.release();
  SetupWebView* host = mainHost = CreateSetupWebView(window);
  host->unattended = options.unattended;
  window->SetProcedure([host, window](unsigned message, std::unique_ptr<std::string> script) {
    HostWindowProcedure(*host, *window, message, std::move(script));
  });
  // The web view loads and runs the page in a window that is never shown.
  if (!options.unattended) window->Show();
  if (options.unattended) Logger::Log(LogLevel::Info, "engine", "Unattended run: the window stays hidden");
  if (built) built(*host);

  InitializeSetupWebView(*host, [](platform::EnvironmentCompleted completed) {
    return platform::CreateWebViewEnvironment(PageScheme(), std::move(completed));
  });
  const int exitCode = window->RunLoop();
  // The control's objects go on this thread, before its apartment ends.
  ReleaseWebView(*host);
  platform::StopWindowing();
  return exitCode;
}
