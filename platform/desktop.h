// Desktop layer: the windowing toolkit and the one top-level window of the program.
#pragma once

#include <memory>
#include <string>

#include "platform/host_window.h"

namespace platform {

// UI thread, first. Starts the windowing toolkit; false when there is no display.
bool StartWindowing();

// The primary screen, in desktop coordinates.
Rect PrimaryScreen();

// Width and height the frame adds around the client area of the program's fixed window.
struct FrameExtent {
  int width = 0;
  int height = 0;
};
FrameExtent FixedWindowFrame();

struct WindowSpec {
  int x = 0;
  int y = 0;
  int width = 0;   // outer size, frame included
  int height = 0;
  std::string title;
};

// A fixed-size window (no resizing, no minimise or maximise box), not shown yet; null on failure.
std::unique_ptr<HostWindow> CreateHostWindow(const WindowSpec& spec);

}  // namespace platform
