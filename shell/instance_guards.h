// The windowed program's start: one copy at a time, never while the product's own setup runs.
#pragma once

#include <functional>

// Takes the guards and calls run while holding them. Returns run's exit code, or
// kResultAlreadyRunning at once (run is not called: no window, no log line), in an unattended
// run too.
int RunGuarded(const std::function<int()>& run);
