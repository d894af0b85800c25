#include "bridge/actions.h"

// Not built yet.
void DoLaunchSetup(SetupWebView&, Json) {}
