// Desktop layer: the windowing toolkit and the one top-level window of the program.
#pragma once

#include <memory>
#include <string>

#include "platform/host_window.h"

namespace platform {

// UI thread, first. Starts the windowing toolkit; false when there is no display.
bool StartWindowing();

// UI thread, last, after every object of the web view has gone: ends what StartWindowing began
// that must be ended on this thread (the UI thread's COM apartment on Windows).
void StopWindowing();

// The primary screen, in desktop coordinates.
Rect PrimaryScreen();

struct WindowLayout {
  int width = 0;  // outer size, frame included
  int height = 0;
  std::string title;
};

// A fixed-size window (no resizing, no minimise or maximise box), not shown yet; null on failure.
std::unique_ptr<HostWindow> CreateHostWindow(const WindowLayout& layout);

// Width and height the window's frame adds around a client area of its kind.
struct FrameExtent {
  int width = 0;
  int height = 0;
};
FrameExtent WindowFrame(const HostWindow& window);

// UI thread, before the window is first shown: its top-left corner on the desktop.
void PlaceWindow(HostWindow& window, int x, int y);

}  // namespace platform
