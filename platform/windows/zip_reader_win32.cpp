#include <windows.h>

#include <string>

#include "platform/common/libzip_reader.h"
#include "platform/windows/win_handle.h"
#include "platform/windows/win_path.h"

namespace platform {

namespace {

constexpr uint64_t kEndRecordSize = 22;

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

// The archive is opened through its UTF-16 path: libzip's narrow form would read the bytes in
// the ANSI code page.
std::unique_ptr<ZipReader> ZipReader::Open(const std::string& path) {
  const std::wstring widePath = WidePath(path);
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!GetFileAttributesExW(widePath.c_str(), GetFileExInfoStandard, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      ((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) < kEndRecordSize) {
    return nullptr;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_win32w_create(widePath.c_str(), 0, -1, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    if (source) zip_source_free(source);  // still ours when the open failed
    return nullptr;
  }
  return MakeLibzipReader(archive, {}, 0);
}

}  // namespace platform
