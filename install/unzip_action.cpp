#include "bridge/actions.h"

// Not built yet.
void DoUnZip(SetupWebView&, Json) {}
