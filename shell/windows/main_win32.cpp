// product-downloader on Windows: runs elevated (its manifest asks for it).
#include <windows.h>

#include "base/program_arguments.h"
#include "platform/system.h"
#include "platform/windows/wide_text.h"
#include "shell/program_start.h"
#include "shell/windows/error_line_win32.h"
#include "shell/windows/unpacked_program_files.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Elevated: no DLL may come from beside the program (a Downloads folder) or the current one.
  platform::RestrictLibrarySearch();
  // The whole command line as UTF-16: the narrow one WinMain is given loses what the code page lacks.
  const ParsedArguments parsed = ParseProgramArguments(
      ArgumentWordsAfterProgramName(platform::WideToUtf8(GetCommandLineW())), ArgumentSpelling::kWindows);
  if (!parsed.arguments) return RefuseCommandLine(parsed.problem, ArgumentSpelling::kWindows, WriteErrorLine);
  // Without a page folder beside the program, the page and loader it carries are unpacked for
  // this run and removed when the host has ended.
  const auto unpacked = UnpackedProgramFiles::UnpackWhenNeeded();
  // The show mode is not used: the window is shown normally, or never in an unattended run.
  return RunProgram(*parsed.arguments, WriteErrorLine);
}
