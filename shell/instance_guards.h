// The windowed program's start: one copy at a time, never while the product's own setup runs.
#pragma once

// Exit code of a start that found another copy or the product's setup running.
inline constexpr int kAlreadyRunning = 183;

// Takes the guards, records the module instance for the window and runs the host. Returns the
// host's exit code, or kAlreadyRunning at once (no window, no log line).
int RunGuardedHost(void* moduleInstance);
