// Every page action the routing table dispatches to. All run on the UI thread.
#pragma once

#include <string>

#include "bridge/json_text.h"

struct SetupWebView;

// Window-level actions (bridge/window_actions.cpp).
void DoCancel(SetupWebView& host, const std::string& callbackId);
void DoClose(SetupWebView& host);
void DoCloseOverride(SetupWebView& host);
void DoMinimizeWnd(SetupWebView& host);
void OpenDevToolsWindow(SetupWebView& host);

// Downloads (download/download_actions.cpp, download/clean_up.cpp).
void DoDataExchange(SetupWebView& host, Json request);
void DoDownload(SetupWebView& host, Json request);
void DoCleanUp(SetupWebView& host, const std::string& callbackId);

// Extraction and launch (install/unzip_action.cpp, install/launch_action.cpp).
void DoUnZip(SetupWebView& host, Json request);
void DoLaunchSetup(SetupWebView& host, Json request);

// Diagnostics (diagnostics/log_actions.cpp, diagnostics/sys_info_action.cpp, diagnostics/teams_report.cpp).
void DoWriteLog(Json request);
void DoGetLogData(Json request);
void DoGetSysInfo(SetupWebView& host, const std::string& callbackId);
void PostToTeams(Json request);
