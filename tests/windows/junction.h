// Makes a folder link for the tests: a junction where the system allows it, else a symbolic
// link; under Wine, which makes neither, a Unix symbolic link, which Wine shows as a reparse point.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <string>

namespace folder_link {

inline bool IsLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

inline bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool made = false;
  if (folder != INVALID_HANDLE_VALUE) {
    // The mount-point form of a reparse buffer: substitute name, then an empty print name.
    struct {
      DWORD tag;
      WORD dataLength;
      WORD reserved;
      WORD substituteOffset;
      WORD substituteLength;
      WORD printOffset;
      WORD printLength;
      WCHAR names[1024];
    } buffer{};
    const std::wstring nt = L"\\??\\" + target;
    buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
    buffer.substituteLength = static_cast<WORD>(nt.size() * sizeof(WCHAR));
    buffer.printOffset = static_cast<WORD>(buffer.substituteLength + sizeof(WCHAR));
    nt.copy(buffer.names, nt.size());
    buffer.dataLength = static_cast<WORD>(8 + buffer.printOffset + sizeof(WCHAR));
    DWORD returned = 0;
    made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &buffer, 8 + buffer.dataLength, nullptr, 0, &returned,
                           nullptr) != 0;
    CloseHandle(folder);
  }
  if (!made) RemoveDirectoryW(link.c_str());
  return made;
}

inline std::wstring UnixPathUnderWine(const std::wstring& path) {
  using Converter = char* (*)(LPCWSTR);
  const auto convert = reinterpret_cast<Converter>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* unix = convert ? convert(path.c_str()) : nullptr;
  if (!unix) return {};
  const std::string narrow(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return std::wstring(narrow.begin(), narrow.end());  // the test folders are ASCII
}

inline bool MakeUnixLinkUnderWine(const std::wstring& link, const std::wstring& target) {
  const std::wstring unixLink = UnixPathUnderWine(link);
  const std::wstring unixTarget = UnixPathUnderWine(target);
  if (unixLink.empty() || unixTarget.empty()) return false;
  std::wstring command = L"start.exe /wait /unix /bin/ln -s \"" + unixTarget + L"\" \"" + unixLink + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &info)) {
    return false;
  }
  WaitForSingleObject(info.hProcess, 10000);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  for (int i = 0; i < 50 && !IsLink(link); ++i) Sleep(20);  // the Unix program may outlive start.exe
  return true;
}

}  // namespace folder_link

// True when link now exists as a link to target (both absolute, "\" separated).
inline bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
  if (folder_link::MakeJunction(link, target) && folder_link::IsLink(link)) return true;
  // Wine's CreateSymbolicLinkW answers TRUE and makes nothing: the result is checked on disk.
  CreateSymbolicLinkW(link.c_str(), target.c_str(),
                      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (folder_link::IsLink(link)) return true;
  return folder_link::MakeUnixLinkUnderWine(link, target) && folder_link::IsLink(link);
}
