// A stand-in installer: writes its command line, its current folder, the value of
// VRH_STUB_PROBE ("-" when unset), the text it wrote to its console (VRH_STUB_CONSOLE_TEXT,
// "-" when unset) and then each word CommandLineToArgvW gives after the program (UTF-8, one per
// line, each word in brackets) to the file named by its first argument, and exits with the
// code its second argument gives.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "platform/windows/wide_text.h"

namespace {

// Shows VRH_STUB_CONSOLE_TEXT in the console this process runs in.
std::string WriteToConsole() {
  wchar_t text[256];
  const DWORD length = GetEnvironmentVariableW(L"VRH_STUB_CONSOLE_TEXT", text, 256);
  if (length == 0 || length >= 256) return "-";
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return "no console";
  DWORD written = 0;
  const bool wrote = WriteConsoleW(console, text, length, &written, nullptr);
  CloseHandle(console);
  return wrote ? platform::WideToUtf8(std::wstring_view(text, length)) : "not written";
}

}  // namespace

int wmain() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words || count < 3) return 99;
  wchar_t folder[MAX_PATH];
  const DWORD folderLength = GetCurrentDirectoryW(MAX_PATH, folder);
  wchar_t probe[256];
  const DWORD probeLength = GetEnvironmentVariableW(L"VRH_STUB_PROBE", probe, 256);
  std::string record = platform::WideToUtf8(GetCommandLineW()) + "\n" +
                       platform::WideToUtf8(std::wstring_view(folder, folderLength)) + "\n" +
                       (probeLength ? platform::WideToUtf8(std::wstring_view(probe, probeLength)) : "-") + "\n" +
                       WriteToConsole() + "\n";
  for (int i = 1; i < count; ++i) record += "[" + platform::WideToUtf8(words[i]) + "]\n";
  HANDLE file = CreateFileW(words[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 98;
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
  const unsigned long code = std::wcstoul(words[2], nullptr, 10);
  LocalFree(words);
  ExitProcess(static_cast<UINT>(code));
}
