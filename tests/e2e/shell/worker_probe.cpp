// Test-only build of the windowed program: once the file named by VRH_E2E_WORKER_TRIGGER
// appears, a detached worker hides the window, sends a run of progress reports and then a
// completion (which shows the window again), as a long action's worker would.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "bridge/action_result.h"
#include "bridge/emitters.h"
#include "bridge/worker_thread.h"
#include "platform/host_window.h"
#include "platform/system.h"
#include "platform/web_view_loader.h"
#include "shell/run_host.h"
#include "shell/setup_web_view.h"

namespace {

constexpr int kReports = 200;

void WorkerBody(const std::string& trigger, platform::HostWindow& window, const PageEmitters& emit) {
  while (access(trigger.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  window.Hide();
  while (access((trigger + ".hidden").c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ActionResult record;
  record.name = "probe";
  record.cbid = "worker";
  record.todo = kReports;
  for (int i = 1; i <= kReports; ++i) {
    record.done = static_cast<uint64_t>(i);
    emit.Progress(record);
  }
  record.message = "worker done";
  emit.Complete(record);
}

}  // namespace

int main() {
  platform::AllowWebViewAutomation(true);
  const auto trigger = platform::GetEnv("VRH_E2E_WORKER_TRIGGER");
  return RunHost({}, [&trigger](SetupWebView& host) {
    if (!trigger || !host.hwnd) return;
    host.workers.Start(
        [path = *trigger, window = host.hwnd, emit = host.Emitters()] { WorkerBody(path, *window, emit); });
  });
}
