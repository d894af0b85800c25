#include <windows.h>

#include <utility>

#include "platform/windows/plain_file.h"
#include "platform/windows/win_path.h"
#include "platform/writable_file.h"

namespace platform {

namespace {

class Win32WritableFile final : public WritableFile {
 public:
  Win32WritableFile(UniqueHandle file, std::wstring path) : file_(std::move(file)), path_(std::move(path)) {}
  ~Win32WritableFile() override {
    file_.Reset();
    if (!keep_) DeleteFileW(path_.c_str());
  }
  Win32WritableFile(const Win32WritableFile&) = delete;
  Win32WritableFile& operator=(const Win32WritableFile&) = delete;

  uint32_t Write(const void* data, size_t size) override {
    if (!file_.valid()) return ERROR_INVALID_HANDLE;
    return WriteWhole(file_.get(), data, size);
  }

  uint32_t Close() override {
    if (!file_.valid()) return 0;
    return CloseHandle(file_.Release()) ? 0 : GetLastError();
  }

  void Keep() override { keep_ = true; }

 private:
  UniqueHandle file_;
  std::wstring path_;
  bool keep_ = false;
};

}  // namespace

// The file takes the access of its folder: the work folders lie in the user's own temporary
// folder, which only the user (and administrators) may read.
std::unique_ptr<WritableFile> CreateWritableFile(const std::string& path, uint32_t& error) {
  error = 0;
  if (path.empty()) {
    error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  const std::wstring widePath = WidePath(path);
  DWORD openError = 0;
  // Opened first and truncated only once it is known to be a plain file.
  UniqueHandle file = OpenPlainFile(widePath, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, openError);
  if (!file.valid()) {
    error = openError;
    return nullptr;
  }
  if (!SetEndOfFile(file.get())) {
    error = GetLastError();
    return nullptr;
  }
  return std::make_unique<Win32WritableFile>(std::move(file), widePath);
}

uint32_t RemoveFile(const std::string& path) {
  const std::wstring widePath = WidePath(path);
  if (DeleteFileW(widePath.c_str())) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
}

}  // namespace platform
