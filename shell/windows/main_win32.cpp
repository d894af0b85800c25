// product-downloader on Windows: runs elevated (its manifest asks for it) and takes no arguments.
#include <windows.h>

#include "platform/system.h"
#include "shell/instance_guards.h"
#include "shell/windows/unpacked_program_files.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Elevated: no DLL may come from beside the program (a Downloads folder) or the current one.
  platform::RestrictLibrarySearch();
  // Without a page folder beside the program, the page and loader it carries are unpacked for
  // this run and removed when the host has ended.
  const auto unpacked = UnpackedProgramFiles::UnpackWhenNeeded();
  // The show mode is not used: the window is always shown normally.
  return RunGuardedHost();
}
