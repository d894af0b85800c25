/*
 * Creates files under a temporary name and renames them once they are complete. CreateWritableFile
 * opens the temporary file and gives its handle and both paths to a Win32WritableFile, which takes
 * the data through Write. Keep closes the handle before it renames, and an object destroyed
 * without a successful Keep deletes its temporary file.
 */
#include <windows.h>

#include <cctype>
#include <utility>

#include "platform/system.h"
#include "platform/windows/plain_file.h"
#include "platform/windows/win_path.h"
#include "platform/writable_file.h"

namespace platform {

namespace {

constexpr int kNameAttempts = 16;

class Win32WritableFile final : public WritableFile {
 public:
  Win32WritableFile(UniqueHandle file, std::wstring temporary, std::wstring path)
      : file_(std::move(file)), temporary_(std::move(temporary)), path_(std::move(path)) {}
  ~Win32WritableFile() override {
    // The handle was opened without FILE_SHARE_DELETE, so the delete would fail while it is still
    // open.
    file_.Reset();
    if (!kept_) DeleteFileW(temporary_.c_str());
  }
  Win32WritableFile(const Win32WritableFile&) = delete;
  Win32WritableFile& operator=(const Win32WritableFile&) = delete;

  uint32_t Write(const void* data, size_t size) override {
    if (!file_.valid()) return ERROR_INVALID_HANDLE;
    return WriteWhole(file_.get(), data, size);
  }

  uint32_t Close() override {
    if (!file_.valid()) return 0;
    // Release empties the holder first, so the destructor cannot close the handle again, and a
    // second Close returns 0.
    return CloseHandle(file_.Release()) ? 0 : GetLastError();
  }

  uint32_t Keep() override {
    if (kept_) return 0;
    if (const uint32_t error = Close(); error != 0) return error;
    // Both names are in one folder, so this is a rename and copies no data. On failure kept_ stays
    // false and the destructor still removes the temporary file.
    if (!MoveFileExW(temporary_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) return GetLastError();
    kept_ = true;
    return 0;
  }

 private:
  UniqueHandle file_;
  std::wstring temporary_;
  std::wstring path_;
  bool kept_ = false;
};

// Eight hexadecimal digits of a fresh GUID: a name nobody else is about to take.
std::string RandomTag() {
  std::string tag;
  for (const char c : NewGuidText()) {
    // Braces and hyphens are skipped: "{1A2B3C4D-5E6F-..." gives "1A2B3C4D".
    if (std::isxdigit(static_cast<unsigned char>(c))) tag += c;
    if (tag.size() == 8) break;
  }
  return tag;
}

}  // namespace

// The file takes the access of its folder: the work folders lie in the user's own temporary
// folder, which only the user (and administrators) may read.
std::unique_ptr<WritableFile> CreateWritableFile(const std::string& path, uint32_t& error) {
  error = 0;
  const size_t slash = path.find_last_of("/\\");
  // "C:/a/b.zip" splits into "C:/a" and "b.zip", while a bare name uses the current folder. A path
  // ending in a separator has no name and is refused.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::wstring temporary = WidePath(folder + "/." + name + "." + RandomTag() + ".part");
    // CREATE_NEW: a fresh name, so nothing there is followed or truncated.
    UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (file.valid()) return std::make_unique<Win32WritableFile>(std::move(file), temporary, WidePath(path));
    error = GetLastError();
    // Only a name already taken is worth another tag; other errors would just repeat. After 16
    // collisions the last code stays in error.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}

uint32_t RemoveFile(const std::string& path) {
  const std::wstring widePath = WidePath(path);
  if (DeleteFileW(widePath.c_str())) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
}

}  // namespace platform
