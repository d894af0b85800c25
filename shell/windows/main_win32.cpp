// product-downloader on Windows: runs elevated (its manifest asks for it) and takes no arguments.
#include <windows.h>

#include "shell/instance_guards.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The show mode is not used: the window is always shown normally.
  return RunGuardedHost();
}
