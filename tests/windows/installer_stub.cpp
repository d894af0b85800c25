// A stand-in product installer (run as Setup.exe; tests/support/installer_stand_in.py): writes
// what it was started with to installer-record.txt beside itself, writes a line to its standard
// output and exits with the code in exit-code.txt beside itself, or 3010 ("restart required")
// without one. The record, UTF-8, one item per line: "command line: " and the whole command
// line, "folder: " and the current folder, "word: " and each argument as CommandLineToArgvW
// splits it (the program's own name left out), then "env: " and each environment variable.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace {

constexpr UINT kRestartRequired = 3010;

std::wstring OwnFolder() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), length);
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

UINT ExitCodeBeside(const std::wstring& folder) {
  HANDLE file = CreateFileW((folder + L"\\exit-code.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kRestartRequired;
  char text[16] = {};
  DWORD read = 0;
  ReadFile(file, text, sizeof text - 1, &read, nullptr);
  CloseHandle(file);
  return static_cast<UINT>(std::strtoul(text, nullptr, 10));
}

std::string CurrentFolder() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  return platform::WideToUtf8(std::wstring_view(buffer.data(), length));
}

}  // namespace

int wmain() {
  const wchar_t* commandLine = GetCommandLineW();
  int count = 0;
  wchar_t** words = CommandLineToArgvW(commandLine, &count);
  if (!words) return 99;
  std::string record = "command line: " + platform::WideToUtf8(commandLine) + "\n";
  record += "folder: " + CurrentFolder() + "\n";
  for (int i = 1; i < count; ++i) record += "word: " + platform::WideToUtf8(words[i]) + "\n";
  LocalFree(words);
  if (wchar_t* environment = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = environment; *entry; entry += wcslen(entry) + 1) {
      record += "env: " + platform::WideToUtf8(entry) + "\n";
    }
    FreeEnvironmentStringsW(environment);
  }

  const std::wstring folder = OwnFolder();
  const std::wstring recordPath = folder + L"\\installer-record.txt";
  HANDLE file = CreateFileW(recordPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 98;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
  if (!wrote || written != record.size()) return 97;
  // Output an installer may write: it must not reach the stdio host's script stream.
  std::fputs("not a script\n", stdout);
  std::fflush(stdout);
  return ExitCodeBeside(folder);
}
