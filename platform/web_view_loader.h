// The web view's loader: starts the environment in which controls are created.
#pragma once

#include "platform/web_view.h"

namespace platform {

// UI thread. The environment arrives later through the window's loop. Returns the start result.
int CreateWebViewEnvironment(EnvironmentCompleted completed);

// Before the environment exists: lets a WebDriver session that started this process drive
// the control (used by end-to-end tests).
void AllowWebViewAutomation(bool allowed);

}  // namespace platform
