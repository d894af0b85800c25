#include "bridge/actions.h"
#include "bridge/emitters.h"
#include "bridge/setup_web_view.h"
#include "diagnostics/logger.h"
#include "diagnostics/sys_info_document.h"

void DoGetSysInfo(SetupWebView& host, const std::string& callbackId) {
  try {
    ActionResult record;
    record.cbid = callbackId;
    record.message = ToCompactJson(BuildSysInfoDocument(host.uiFolder, SystemSysInfoSources()));
    SendActionComplete(record);
    Logger::Log(LogLevel::Debug, "engine", "SysInfo provided to UI (contains sensitive machine ID, IP address)");
  } catch (...) {
    // Nothing may leave a handler; a document that cannot be built gets no reply.
  }
}
