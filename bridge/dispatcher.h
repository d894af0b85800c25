// Routes each request the page posts to its action, on the UI thread.
#pragma once

#include <string>

#include "bridge/json_text.h"

struct SetupWebView;

// Strict JSON; a text that is not JSON gives a discarded value.
Json ParseWebMessage(const std::string& jsonText);

// Never throws and sends no reply of its own. Requests that are not objects, or whose
// "action" or "callbackId" is not a string, are ignored like an unknown action; for those the
// result says why (for the caller's log), and it is null for every other request.
const char* HandleWebMessage(SetupWebView& host, const std::string& jsonText);
