#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <delayimp.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <vector>

#include "platform/system.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_errors.h"
#include "platform/windows/win_path.h"
#include "platform/work_folder.h"

namespace platform {

namespace {

bool IsNarrowSeparator(char c) { return c == '/' || c == '\\'; }

// Where the folders a path names begin: past "C:\" or "\\server\share\", which are never made.
size_t FirstMadeComponent(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.size() > 2 && IsNarrowSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && IsNarrowSeparator(path[0]) && IsNarrowSeparator(path[1])) {
    size_t pos = 2;
    for (int skipped = 0; skipped < 2 && pos < path.size(); ++skipped) {
      while (pos < path.size() && !IsNarrowSeparator(path[pos])) ++pos;
      if (pos < path.size()) ++pos;
    }
    return pos;
  }
  return IsNarrowSeparator(path[0]) ? 1 : 0;
}

// An existing level counts when it is a folder; the last one, the folder asked for, must also be
// a folder of its own and not a junction or link to somewhere else.
bool AcceptExisting(const std::wstring& path, bool last) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  return !last || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

std::string TempFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return "C:/Windows/Temp";
  std::wstring folder(buffer, length);
  // The stored form: "/" between components and no separator at the end (except a bare root).
  while (folder.size() > 3 && IsPathSeparator(folder.back())) folder.pop_back();
  return ForwardSlashes(WideToUtf8(folder));
}

std::string ProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A full buffer means the name was cut. The stored form: "/" between components.
    if (length < buffer.size()) return ForwardSlashes(WideToUtf8(std::wstring_view(buffer.data(), length)));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string NewGuidText() {
  GUID guid{};
  wchar_t text[39];
  if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, text, 39) != 39) {
    return "00000000-0000-0000-0000-000000000000";
  }
  return WideToUtf8(std::wstring_view(text, 38));
}

void PinLocalTimeZone() {}

namespace {

// The delay-load helper's own load of a DLL: from the system folder, whatever the defaults.
FARPROC WINAPI LoadDelayedFromSystemFolder(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary) return nullptr;
  return reinterpret_cast<FARPROC>(LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace

void RestrictLibrarySearch() {
  // Looked up: Windows 7 has it only with its update KB2533623.
  using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
  const auto setDefault = reinterpret_cast<SetDefaultDirectories>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  __pfnDliNotifyHook2 = LoadDelayedFromSystemFolder;
}

void KeepStandardOutputForScripts() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
  // The C runtime took its handle for stdout at start-up; what a child started without our
  // handles may still be given (Wine hands the standard handles on) is the process's own entry.
  if (HANDLE errors = GetStdHandle(STD_ERROR_HANDLE); errors && errors != INVALID_HANDLE_VALUE) {
    SetStdHandle(STD_OUTPUT_HANDLE, errors);
  }
}

std::optional<std::string> GetEnv(const std::string& name) {
  const std::wstring wideName = Utf8ToWide(name);
  if (wideName.empty()) return std::nullopt;
  std::vector<wchar_t> buffer(64);
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // 0 for both a missing and an empty variable; only the error tells them apart.
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < buffer.size()) return WideToUtf8(std::wstring_view(buffer.data(), length));
    buffer.resize(length);  // the size needed, terminating zero included
  }
}

// The user's profile folder, the nearest thing to a home folder the account names.
std::string AccountHomeFolder() {
  wchar_t* folder = nullptr;
  std::string path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &folder)) && folder) {
    path = ForwardSlashes(WideToUtf8(folder));
  }
  CoTaskMemFree(folder);
  return path;
}

ErrorValue MakePrivateFolder(const std::string& folder) {
  if (folder.empty()) return ErrorFromWin32(ERROR_INVALID_PARAMETER);
  size_t pos = FirstMadeComponent(folder);
  if (pos >= folder.size()) {
    return AcceptExisting(WidePath(folder), true) ? ErrorValue{} : FailureFromWin32(GetLastError());
  }
  while (pos < folder.size()) {
    size_t end = pos;
    while (end < folder.size() && !IsNarrowSeparator(folder[end])) ++end;
    const bool last = folder.find_first_not_of("/\\", end) == std::string::npos;
    if (end > pos) {
      const std::wstring part = WidePath(folder.substr(0, end));
      if (CreateDirectoryW(part.c_str(), nullptr)) {
        // Every work folder, a download's or an extraction's, is made here: mark it as this
        // process's, so a later run can tell a crashed run's leftovers from live work.
        if (last && IsWorkFolderPath(folder.substr(0, end))) MarkWorkFolderInUse(folder.substr(0, end));
      } else if (GetLastError() != ERROR_ALREADY_EXISTS || !AcceptExisting(part, last)) {
        return FailureFromWin32(GetLastError());
      }
    }
    if (last) return {};
    pos = end + 1;
  }
  return {};
}

}  // namespace platform
