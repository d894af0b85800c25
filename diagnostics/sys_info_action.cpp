#include "bridge/emitters.h"
#include "diagnostics/diagnostics_actions.h"
#include "diagnostics/logger.h"
#include "diagnostics/sys_info_document.h"

void DoGetSysInfo(const PageEmitters& emit, const std::string& uiFolder, const std::string& callbackId) {
  try {
    ActionResult record;
    record.cbid = callbackId;
    record.message = ToCompactJson(BuildSysInfoDocument(uiFolder, SystemSysInfoSources()));
    emit.Complete(record);
    Logger::Log(LogLevel::Debug, "engine", "SysInfo provided to UI (contains sensitive machine ID, IP address)");
  } catch (...) {
    // Nothing may leave a handler; a document that cannot be built gets no reply.
  }
}
