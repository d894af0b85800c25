/*
 * Builds a page script from a result record on the calling thread, then posts it to the main
 * window found through g_appHandles.
 */
#include "bridge/emitters.h"

#include <memory>

#include "bridge/app_handles.h"
#include "platform/host_window.h"

AppHandles* g_appHandles = nullptr;

namespace {

void PostScript(const char* scriptTemplate, const ActionResult& record) {
  auto script = std::make_unique<std::string>(FormatScript(scriptTemplate, EncodeActionResult(record)));
  platform::HostWindow* window = g_appHandles ? g_appHandles->mainWindow : nullptr;
  // The message takes ownership of the script. With no window yet, the script is freed here and
  // the caller gets no sign of it.
  if (window) window->Post(platform::kMsgExecuteScript, std::move(script));
}

}  // namespace

void SendActionProgress(const ActionResult& record) { PostScript(kProgressScriptTemplate, record); }

void SendActionComplete(const ActionResult& record) {
  platform::HostWindow* window = g_appHandles ? g_appHandles->mainWindow : nullptr;
  if (window && !window->IsVisible()) window->Show();
  PostScript(kCompleteScriptTemplate, record);
}
