#include <windows.h>

#include <cwctype>
#include <vector>

#include "base/result_codes.h"
#include "platform/process.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_errors.h"
#include "platform/windows/win_path.h"

namespace platform {

namespace {

bool SameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

// Our environment block without the withheld variables (names compare without letter case,
// as Windows compares them); empty when nothing is withheld, so the child inherits ours.
std::vector<wchar_t> EnvironmentWithout(const std::vector<std::string>& withheld) {
  std::vector<wchar_t> block;
  if (withheld.empty()) return block;
  std::vector<std::wstring> names;
  for (const std::string& name : withheld) names.push_back(Utf8ToWide(name));
  wchar_t* strings = GetEnvironmentStringsW();
  if (!strings) return block;
  for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    // "=C:=C:\folder" entries hold the current folder of each drive: their name starts with "=".
    const size_t equals = text.find(L'=', 1);
    const std::wstring_view name = text.substr(0, equals);
    bool keep = true;
    for (const std::wstring& withheldName : names) keep = keep && !SameNameIgnoringCase(name, withheldName);
    if (keep) block.insert(block.end(), entry, entry + text.size() + 1);  // with its terminating zero
  }
  FreeEnvironmentStringsW(strings);
  block.push_back(L'\0');
  if (block.size() == 1) block.push_back(L'\0');  // an empty block still ends with two zeros
  return block;
}

}  // namespace

PathState QueryPath(const std::string& path, ErrorValue& error) {
  error = {};
  if (GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return PathState::kPresent;
  const DWORD failure = GetLastError();
  if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND || failure == ERROR_INVALID_NAME ||
      failure == ERROR_DIRECTORY) {
    return PathState::kMissing;
  }
  error = FailureFromWin32(failure);
  return PathState::kUnknown;
}

ChildProcess::~ChildProcess() {
  // Windows keeps no zombies: the exit code lives as long as a handle does.
  if (child_) CloseHandle(reinterpret_cast<HANDLE>(child_));
}

ErrorValue ChildProcess::Start(const std::string& program, const std::string& argumentText,
                               const std::string& workingFolder, const std::vector<std::string>& withheld) {
  if (child_) return ErrorFromWin32(ERROR_BUSY);
  // The installer parses its own command line: the text goes on as written, spaces included.
  std::wstring commandLine = L"\"" + WideBackslashes(program) + L"\"";
  if (!argumentText.empty()) commandLine += L' ' + Utf8ToWide(argumentText);
  // CreateProcessW may write into the command line.
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  const std::wstring folder = WideBackslashes(workingFolder);
  std::vector<wchar_t> environment = EnvironmentWithout(withheld);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // No creation flags of our own: a console installer shares our console (or gets its own
  // window when we have none), so its prompts stay visible. The filtered block is UTF-16.
  const BOOL started = CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                                      environment.empty() ? nullptr : environment.data(),
                                      folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  const DWORD error = GetLastError();
  if (!started) return error == 0 ? SystemError(kResultNotStarted) : ErrorFromWin32(error);
  CloseHandle(info.hThread);
  child_ = reinterpret_cast<intptr_t>(info.hProcess);
  return {};
}

bool ChildProcess::Wait(uint32_t& exitCode) {
  if (!child_) return false;
  const HANDLE process = reinterpret_cast<HANDLE>(child_);
  child_ = 0;
  DWORD code = 0;
  const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
  if (ended && !GetExitCodeProcess(process, &code)) code = 0;
  CloseHandle(process);
  exitCode = code;
  return ended;
}

}  // namespace platform
