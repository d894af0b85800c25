#include "shell/routing_table.h"

#include "diagnostics/diagnostics_actions.h"
#include "download/download_actions.h"
#include "install/install_actions.h"
#include "shell/setup_web_view.h"
#include "shell/window_actions.h"

RoutingTable BuildRoutingTable(SetupWebView& host) {
  SetupWebView* h = &host;
  return {
      {"doCancel", [h](Json, const std::string& id) { DoCancel(*h, id); }},
      {"doCleanUp", [h](Json, const std::string& id) { CleanUpWorkFolders(*h, id); }},
      {"doClose", [h](Json r, const std::string&) { DoClose(*h, r); }},
      {"doCloseOverride", [h](Json, const std::string&) { DoCloseOverride(*h); }},
      {"doDataExchange", [h](Json r, const std::string&) { DoDataExchange(DownloadHost(*h), std::move(r)); }},
      {"doDownload", [h](Json r, const std::string&) { DoDownload(DownloadHost(*h), std::move(r)); }},
      {"doGetSysInfo", [h](Json, const std::string& id) { DoGetSysInfo(h->Emitters(), h->uiFolder, id); }},
      {"doMinimizeWnd", [h](Json, const std::string&) { DoMinimizeWnd(*h); }},
      {"doLaunchSetup", [h](Json r, const std::string&) { DoLaunchSetup(InstallHost(*h), std::move(r)); }},
      {"OpenDevToolsWindow", [h](Json, const std::string&) { OpenDevToolsWindow(*h); }},
      {"doWriteLog", [h](Json r, const std::string&) { DoWriteLog(h->Emitters(), std::move(r)); }},
      {"doGetLogData", [h](Json r, const std::string&) { DoGetLogData(h->Emitters(), std::move(r)); }},
      {"doUnZip", [h](Json r, const std::string&) { DoUnZip(InstallHost(*h), std::move(r)); }},
      {"postToTeams", [h](Json r, const std::string&) { PostToTeams(h->Emitters(), std::move(r)); }},
  };
}
