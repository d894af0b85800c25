#include "shell/windows/error_line_win32.h"

#include <windows.h>

#include "platform/windows/wide_text.h"
#include "platform/windows/win_handle.h"

namespace {

bool Usable(HANDLE handle) {
  return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

void WriteTo(HANDLE target, const std::string& line) {
  DWORD mode = 0;
  if (GetConsoleMode(target, &mode)) {
    // A console takes UTF-16, whatever its code page (a file name outside ASCII stays readable).
    const std::wstring wide = platform::Utf8ToWide(line + "\r\n");
    DWORD written = 0;
    WriteConsoleW(target, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  const std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(target, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

void WriteErrorLine(const std::string& line) {
  if (HANDLE inherited = GetStdHandle(STD_ERROR_HANDLE); Usable(inherited)) {
    WriteTo(inherited, line);
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  {
    const platform::UniqueHandle console(
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (Usable(console.get())) WriteTo(console.get(), line);
  }
  FreeConsole();  // the window's program is no console program: it keeps none
}
