#include "bridge/actions.h"

// Not built yet.
void DoWriteLog(Json) {}
void DoGetLogData(Json) {}
