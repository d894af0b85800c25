// The windowed host: the UI thread's window, its control and its loop.
#pragma once

#include <functional>

struct SetupWebView;

struct HostOptions {
  // An unattended run: the window is never shown and the page runs its road unasked.
  bool unattended = false;
};

// Creates the window and the host object, starts the control and runs the loop until the
// window is destroyed. Returns 0 (an unattended run: its road's outcome), or 1 when the window
// cannot be made. built, when given, sees the host object once it exists, before the loop runs
// (test programs start their work there).
int RunHost(const HostOptions& options = {}, const std::function<void(SetupWebView& host)>& built = {});
