/*
 * Opens a file and hands out its handle only after both the handle and the name have passed the
 * checks for folders and links, and writes whole buffers in pieces.
 */
#include "platform/windows/plain_file.h"

#include <algorithm>
#include <string>

namespace platform {

bool IsLinkByName(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

UniqueHandle OpenPlainFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD& error) {
  error = 0;
  UniqueHandle file(CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    error = GetLastError();
    if (error == 0) error = ERROR_GEN_FAILURE;
    return UniqueHandle();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // These checks run after the open, so a disposition that creates files may already have made
  // one.
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      IsLinkByName(path)) {
    error = ERROR_ACCESS_DENIED;
    return UniqueHandle();
  }
  return file;
}

DWORD WriteWhole(HANDLE file, const void* data, size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit length, so 3 GiB goes out as three pieces of 1 GiB.
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, next, piece, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_DISK_FULL;  // no progress: the device is full
    // A short write is no error; the loop goes on from the first unwritten byte.
    next += written;
    size -= written;
  }
  return 0;
}

}  // namespace platform
