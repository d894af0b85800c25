#include "bridge/actions.h"

// Not built yet.
void DoDataExchange(SetupWebView&, Json) {}
void DoDownload(SetupWebView&, Json) {}
