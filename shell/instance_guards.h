// The windowed program's start: one copy at a time, never while the product's own setup runs.
#pragma once

// Takes the guards and runs the host. Returns the host's exit code, or kResultAlreadyRunning
// at once (no window, no log line).
int RunGuardedHost();
