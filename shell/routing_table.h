// The routing table: every page action and the engine that handles it.
#pragma once

#include "bridge/dispatcher.h"

struct SetupWebView;

// The handlers hold host, which must outlive the table.
RoutingTable BuildRoutingTable(SetupWebView& host);
