#include "bridge/actions.h"

// Not built yet.
void DoCleanUp(SetupWebView&, const std::string&) {}
