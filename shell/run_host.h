// The windowed host: the UI thread's window, its control and its loop.
#pragma once

// Creates the window and the host object, starts the control and runs the loop until the
// window is destroyed. Returns 0, or 1 when the window cannot be made.
int RunHost();
