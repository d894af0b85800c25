// The window-level actions: cancelling work, closing, minimising, the inspector.
#pragma once

#include <string>

#include "base/json_text.h"

struct SetupWebView;

void DoCancel(SetupWebView& host, const std::string& callbackId);
// doCleanUp: stops a running extraction, then removes every work folder.
void CleanUpWorkFolders(SetupWebView& host, const std::string& callbackId);
// What doClose does once: cancels every download and extraction, keeps new ones from starting
// and removes the work folders once they have stopped. False when closing had begun before.
bool StartClosing(SetupWebView& host);
// In an unattended run the first "exitCode" a request carries is the run's outcome (the
// process's exit code).
void DoClose(SetupWebView& host, const Json& request = Json());
void DoCloseOverride(SetupWebView& host);
void DoMinimizeWnd(SetupWebView& host);
void OpenDevToolsWindow(SetupWebView& host);

// A download or extraction engine still runs, or a clean-up does.
bool HostWorkIsRunning(const SetupWebView& host);
