#include <windows.h>

#include <cerrno>
#include <vector>

#include "platform/process.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_path.h"

namespace platform {

bool SplitArgumentWords(const std::string& text, std::vector<std::string>& words) {
  words.clear();
  if (!text.empty()) words.push_back(text);
  return true;
}

int QueryPathExists(const std::string& path) {
  const std::wstring widePath = WidePath(path);
  if (GetFileAttributesW(widePath.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ENOENT;
  return error == 0 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(error);
}

ChildProcess::~ChildProcess() {
  // Windows keeps no zombies: the exit code lives as long as a handle does.
  if (process_) CloseHandle(static_cast<HANDLE>(process_));
}

int ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& workingFolder) {
  if (process_) return ERROR_BUSY;
  std::wstring commandLine = L"\"" + WideBackslashes(program) + L"\"";
  for (const std::string& argument : arguments) commandLine += L" " + Utf8ToWide(argument);
  // CreateProcessW may write into the command line.
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  const std::wstring folder = WideBackslashes(workingFolder);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                      nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  const DWORD error = GetLastError();
  if (!started) return error == 0 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(error);
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  return 0;
}

bool ChildProcess::Wait(uint32_t& exitCode) {
  if (!process_) return false;
  const HANDLE process = static_cast<HANDLE>(process_);
  process_ = nullptr;
  DWORD code = 0;
  const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
  if (ended && !GetExitCodeProcess(process, &code)) code = 0;
  CloseHandle(process);
  exitCode = code;
  return ended;
}

}  // namespace platform
