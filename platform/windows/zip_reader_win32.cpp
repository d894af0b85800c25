#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/common/checked_archive.h"
#include "platform/windows/win_handle.h"
#include "platform/windows/win_path.h"

namespace platform {

namespace {

constexpr uint64_t kEndRecordSize = 22;

// The archive's handle, read at an offset with ReadFile.
class Win32ArchiveFile final : public ArchiveFile {
 public:
  explicit Win32ArchiveFile(UniqueHandle file) : file_(std::move(file)) {}

  int64_t ReadAt(void* data, uint64_t length, uint64_t offset) const override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const DWORD asked = static_cast<DWORD>(std::min<uint64_t>(length, 1u << 30));
    if (!ReadFile(file_.get(), data, asked, &read, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return read;
  }

 private:
  UniqueHandle file_;
};

}  // namespace

std::string ReadFileStart(const std::string& path, size_t maxBytes) {
  const UniqueHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return {};
  std::string bytes(maxBytes, '\0');
  DWORD got = 0;
  if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(maxBytes), &got, nullptr)) got = 0;
  bytes.resize(got);
  return bytes;
}

// The archive is opened through its UTF-16 path (a narrow path would be read in the ANSI code
// page); a folder cannot be opened this way.
std::unique_ptr<ZipReader> ZipReader::Open(const std::string& path) {
  UniqueHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size) ||
      static_cast<uint64_t>(size.QuadPart) < kEndRecordSize) {
    return nullptr;
  }
  return OpenCheckedArchive(std::make_unique<Win32ArchiveFile>(std::move(file)), static_cast<uint64_t>(size.QuadPart),
                            0);
}

}  // namespace platform
