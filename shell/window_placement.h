// Where the program's fixed window goes on the screen.
#pragma once

#include "platform/host_window.h"

// Client area the window is laid out for; the window itself is this size frame included.
inline constexpr int kHostWindowWidth = 520;
inline constexpr int kHostWindowHeight = 420;

struct WindowOrigin {
  int x = 0;
  int y = 0;
};

// Centres the frame-adjusted rectangle (client size plus frame) on the screen. The window is
// then created at the unadjusted size, so its centre sits left of and above the screen's
// centre by half the frame.
inline WindowOrigin CenteredWindowOrigin(const platform::Rect& screen, int adjustedWidth, int adjustedHeight) {
  return {screen.x + (screen.width - adjustedWidth) / 2, screen.y + (screen.height - adjustedHeight) / 2};
}
