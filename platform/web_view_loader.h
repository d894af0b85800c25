// The web view's loader: starts the environment in which controls are created.
#pragma once

#include "platform/web_view.h"

namespace platform {

// UI thread. The environment arrives later through the window's loop. Returns the start result.
// pageScheme ("vrh"): the scheme of the program's own page, registered for every control
// before any exists; its origins are then mapped to folders with MapOriginToFolder.
int CreateWebViewEnvironment(const std::string& pageScheme, EnvironmentCompleted completed);

// Before the environment exists: lets a WebDriver session that started this process drive
// the control (used by end-to-end tests).
void AllowWebViewAutomation(bool allowed);

// Before the environment exists, while the process has one thread: the control's remote
// inspector servers, which the environment can open on a local port for anyone who connects
// (and so for anyone to drive the page and the program behind it), stay closed.
void CloseWebViewInspectorServers();

}  // namespace platform
