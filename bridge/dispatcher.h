// Routes each request the page posts to its action, on the UI thread. The dispatcher knows no
// action itself: the front end hands it the routing table.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/json_text.h"

struct Route {
  const char* action;
  // Gets its own copy of the request and its "callbackId" (empty when missing).
  std::function<void(Json request, const std::string& callbackId)> handle;
};

// In table order; the first name equal to the action ignoring ASCII case wins.
using RoutingTable = std::vector<Route>;

// Strict JSON; a text that is not JSON gives a discarded value.
Json ParseWebMessage(const std::string& jsonText);

// Never throws and sends no reply of its own. Requests that are not objects, or whose
// "action" or "callbackId" is not a string, are ignored like an unknown action; for those the
// result says why (for the caller's log), and it is null for every other request.
const char* HandleWebMessage(const RoutingTable& routes, const std::string& jsonText);
