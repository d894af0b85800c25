/*
 * Defines the process-wide host pointer, null until it is assigned.
 */
#include "bridge/setup_web_view.h"

SetupWebView* g_setupWebView = nullptr;
