// The two emitters any thread may call; each posts one script to the main window.
#pragma once

#include <functional>

#include "bridge/action_result.h"

void SendActionProgress(const ActionResult& record);
// Shows a hidden main window first (the installer launch hides it).
void SendActionComplete(const ActionResult& record);

// How engines receive the emitters: a progress sink and a completion sink.
using ResultSink = std::function<void(const ActionResult&)>;
