#include "bridge/actions.h"

// Not built yet.
void DoGetSysInfo(SetupWebView&, const std::string&) {}
