#include <windows.h>

#include "platform/folder_tree.h"
#include "platform/windows/win32_errors.h"
#include "platform/windows/win_handle.h"
#include "platform/windows/win_path.h"
#include "platform/work_folder.h"

namespace platform {

namespace {

// A process that has just ended (an installer run in the folder, its working folder) lets go of
// its handles a moment after it is reported ended; a file deleted while still open lingers
// until its last handle closes. Either passes, so the removal is tried again for a while.
constexpr DWORD kBusyRetryMs = 50;
constexpr int kBusyRetries = 60;

bool IsGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool IsBusyForNow(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_DIR_NOT_EMPTY; }

// A read-only file or folder refuses deletion until the attribute is cleared.
DWORD RemoveOne(const std::wstring& path, DWORD attributes) {
  // A junction or folder link goes with RemoveDirectoryW, which removes the link alone.
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  auto remove = [&] { return folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()); };
  if (remove()) return 0;
  DWORD error = GetLastError();
  if (IsGone(error)) return 0;
  if (error == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) &&
      SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (remove()) return 0;
    error = GetLastError();
  }
  return IsGone(error) ? 0 : error;
}

// Empties and removes the folder at path. Junctions and symbolic links below are removed
// themselves and never entered: what they point to stays untouched. The first error is kept
// while the rest of the tree is still removed.
DWORD RemoveTree(const std::wstring& path, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return RemoveOne(path, attributes);
  }
  DWORD firstError = 0;
  WIN32_FIND_DATAW entry{};
  const UniqueFind find(FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (find.valid()) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const DWORD error = RemoveTree(path + L"\\" + name, entry.dwFileAttributes);
      if (error != 0 && firstError == 0) firstError = error;
    } while (FindNextFileW(find.get(), &entry));
    const DWORD endError = GetLastError();
    if (endError != ERROR_NO_MORE_FILES && firstError == 0) firstError = endError;
  } else if (const DWORD error = GetLastError(); !IsGone(error)) {
    firstError = error;
  }
  const DWORD error = RemoveOne(path, attributes);
  return firstError != 0 ? firstError : error;
}

}  // namespace

bool IsFolder(const std::string& path) {
  // Opening the path itself follows a junction or link to what it names.
  const UniqueHandle handle(CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return handle.valid() && GetFileInformationByHandle(handle.get(), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

ErrorValue RemoveFolderTree(const std::string& path) {
  std::wstring widePath = WideTreePath(path);
  while (widePath.size() > 3 && widePath.back() == L'\\') widePath.pop_back();
  const DWORD attributes = GetFileAttributesW(widePath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return IsGone(error) ? ErrorValue{} : ErrorFromWin32(error);
  }
  DWORD error = RemoveTree(widePath, attributes);
  for (int retry = 0; IsBusyForNow(error) && retry < kBusyRetries; ++retry) {
    Sleep(kBusyRetryMs);
    const DWORD now = GetFileAttributesW(widePath.c_str());
    if (now != INVALID_FILE_ATTRIBUTES) {
      error = RemoveTree(widePath, now);
    } else if (const DWORD gone = GetLastError(); IsGone(gone)) {
      error = 0;
    } else {
      error = gone;
    }
  }
  if (error == 0) ReleaseWorkFolder(path);  // gone: its mark has nothing left to guard
  return ErrorFromWin32(error);
}

}  // namespace platform
