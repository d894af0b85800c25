// The page's diagnostics actions, on the UI thread: the log, the machine, error reports.
#pragma once

#include <string>

#include "base/json_text.h"
#include "bridge/emitters.h"

void DoWriteLog(const PageEmitters& emit, Json request);
void DoGetLogData(const PageEmitters& emit, Json request);
// uiFolder: the page's folder, reported with the machine's facts.
void DoGetSysInfo(const PageEmitters& emit, const std::string& uiFolder, const std::string& callbackId);
// Blocks the UI thread for the post (at most 30 s).
void PostToTeams(const PageEmitters& emit, Json request);
