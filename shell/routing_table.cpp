/*
 * Binds each action name to a small lambda that passes on only what its handler needs: the
 * request's JSON, its id, the host or a part of it. JSON arguments are moved into the handlers,
 * and actions that need no host capture nothing.
 */
#include "shell/routing_table.h"

#include "diagnostics/diagnostics_actions.h"
#include "download/download_actions.h"
#include "install/install_actions.h"
#include "shell/setup_web_view.h"
#include "shell/window_actions.h"

RoutingTable BuildRoutingTable(SetupWebView& host) {
  // The lambdas copy this pointer, not the host, so they see its fields as they are when a request
  // arrives: uiFolder, for one, is read at each doGetSysInfo, not when the table is built.
  SetupWebView* h = &host;
  return {
      {"doCancel", [h](Json, const std::string& id) { DoCancel(*h, id); }},
      {"doCleanUp", [h](Json, const std::string& id) { CleanUpWorkFolders(*h, id); }},
      {"doClose", [h](Json, const std::string&) { DoClose(*h); }},
      {"doCloseOverride", [h](Json, const std::string&) { DoCloseOverride(*h); }},
      {"doDataExchange", [h](Json r, const std::string&) { DoDataExchange(*h, std::move(r)); }},
      {"doDownload", [h](Json r, const std::string&) { DoDownload(*h, std::move(r)); }},
      {"doGetSysInfo", [h](Json, const std::string& id) { DoGetSysInfo(h->uiFolder, id); }},
      {"doMinimizeWnd", [h](Json, const std::string&) { DoMinimizeWnd(*h); }},
      {"doLaunchSetup", [h](Json r, const std::string&) { DoLaunchSetup(*h, std::move(r)); }},
      {"OpenDevToolsWindow", [h](Json, const std::string&) { OpenDevToolsWindow(*h); }},
      {"doWriteLog", [](Json r, const std::string&) { DoWriteLog(std::move(r)); }},
      {"doGetLogData", [](Json r, const std::string&) { DoGetLogData(std::move(r)); }},
      {"doUnZip", [h](Json r, const std::string&) { DoUnZip(*h, std::move(r)); }},
      {"postToTeams", [](Json r, const std::string&) { PostToTeams(std::move(r)); }},
  };
}
