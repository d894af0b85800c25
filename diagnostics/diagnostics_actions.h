// The page's diagnostics actions, on the UI thread: the log, the machine, error reports.
#pragma once

#include <string>

#include "base/json_text.h"

void DoWriteLog(Json request);
void DoGetLogData(Json request);
// uiFolder: the page's folder, reported with the machine's facts.
void DoGetSysInfo(const std::string& uiFolder, const std::string& callbackId);
// Blocks the UI thread for the post (at most 30 s).
void PostToTeams(Json request);
