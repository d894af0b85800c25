#include "bridge/emitters.h"

#include <memory>

#include "platform/host_window.h"

namespace {

void PostScript(platform::HostWindow* window, const char* scriptTemplate, const ActionResult& record) {
  if (!window) return;
  window->Post(platform::kMsgExecuteScript,
               std::make_unique<std::string>(FormatScript(scriptTemplate, EncodeActionResult(record))));
}

}  // namespace

void PageEmitters::Progress(const ActionResult& record) const {
  PostScript(mainWindow_, kProgressScriptTemplate, record);
}

void PageEmitters::Complete(const ActionResult& record) const {
  if (showsWindow_ && mainWindow_ && !mainWindow_->IsVisible()) mainWindow_->Show();
  PostScript(mainWindow_, kCompleteScriptTemplate, record);
}
