#include <windows.h>

#include <algorithm>

#include "platform/output_file.h"
#include "platform/windows/plain_file.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_path.h"

namespace platform {

namespace {

// Names below a held folder, with "/" or "\" between components. Refused: an absolute name, a
// drive or stream (any ":"), and "." or ".." components, which the "\\?\" form would not fold.
bool IsBelow(const std::string& relative) {
  if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return false;
  if (relative.find(':') != std::string::npos || relative.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string::npos) end = relative.size();
    const std::string_view part(relative.data() + start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::wstring Below(const std::wstring& folder, const std::string& relative) {
  std::wstring name = Utf8ToWide(relative);
  std::replace(name.begin(), name.end(), L'/', L'\\');
  return folder + L"\\" + name;
}

bool IsRealFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

OutputFolder::~OutputFolder() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

bool OutputFolder::Open(const std::string& path) {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  std::wstring widePath = WideTreePath(path);
  while (widePath.size() > 3 && widePath.back() == L'\\') widePath.pop_back();
  // No FILE_SHARE_DELETE: while the handle is held, nobody can rename the folder or remove it.
  UniqueHandle folder(CreateFileW(widePath.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!folder.valid() || !GetFileInformationByHandle(folder.get(), &info) || !IsRealFolder(info.dwFileAttributes) ||
      IsLinkByName(widePath)) {
    return false;
  }
  handle_ = folder.Release();
  path_ = std::move(widePath);
  return true;
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Open(const OutputFolder& folder, const std::string& relative, uint32_t) {
  Close();
  if (!folder.handle_ || !IsBelow(relative)) return false;
  DWORD error = 0;
  // Opened first and truncated only once it is known to be a plain file.
  UniqueHandle file = OpenPlainFile(Below(folder.path_, relative), GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, error);
  if (!file.valid() || !SetEndOfFile(file.get())) return false;
  handle_ = file.Release();
  return true;
}

bool OutputFile::Write(const void* data, size_t length) {
  return handle_ && WriteWhole(static_cast<HANDLE>(handle_), data, length) == 0;
}

bool OutputFile::SetMode(uint32_t) { return handle_ != nullptr; }

bool OutputFile::Close() {
  if (!handle_) return true;
  const bool closed = CloseHandle(static_cast<HANDLE>(handle_)) != 0;
  handle_ = nullptr;
  return closed;
}

bool MakeFolderLevel(const OutputFolder& folder, const std::string& relative) {
  if (!folder.handle_ || !IsBelow(relative)) return false;
  const std::wstring path = Below(folder.path_, relative);
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  return IsRealFolder(GetFileAttributesW(path.c_str()));
}

bool DeletePlainFileBelow(const OutputFolder& folder, const std::string& relative) {
  if (!folder.handle_ || !IsBelow(relative)) return true;
  const std::wstring path = Below(folder.path_, relative);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return true;
  }
  if (DeleteFileW(path.c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace platform
