#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <utility>

#include "platform/system.h"
#include "platform/windows/plain_file.h"
#include "platform/windows/win32_errors.h"
#include "platform/windows/win_path.h"
#include "platform/writable_file.h"

namespace platform {

namespace {

constexpr int kNameAttempts = 16;

class Win32WritableFile final : public WritableFile {
 public:
  // dropUnlessKept: the file goes with the object unless Keep succeeded (a partial download
  // that is to be resumed stays instead); position: where Write goes on.
  Win32WritableFile(UniqueHandle file, std::wstring temporary, std::wstring path, bool dropUnlessKept = true,
                    uint64_t position = 0)
      : file_(std::move(file)),
        temporary_(std::move(temporary)),
        path_(std::move(path)),
        position_(position),
        dropUnlessKept_(dropUnlessKept) {}
  ~Win32WritableFile() override {
    file_.Reset();
    if (!kept_ && dropUnlessKept_) DeleteFileW(temporary_.c_str());
  }
  Win32WritableFile(const Win32WritableFile&) = delete;
  Win32WritableFile& operator=(const Win32WritableFile&) = delete;

  // Every write names its offset: a positional write on this handle moves the file pointer,
  // so the sequential position is kept here instead.
  ErrorValue Write(const void* data, size_t size) override {
    const uint64_t offset = position_.fetch_add(size);
    return WriteAt(offset, data, size);
  }

  ErrorValue WriteAt(uint64_t offset, const void* data, size_t size) override {
    if (!file_.valid()) return ErrorFromWin32(ERROR_INVALID_HANDLE);
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD written = 0;
      if (!WriteFile(file_.get(), bytes, piece, &written, &at)) return LastWin32Error();
      if (written == 0) return ErrorFromWin32(ERROR_WRITE_FAULT);
      bytes += written;
      offset += written;
      size -= written;
    }
    return {};
  }

  ErrorValue ReadAt(uint64_t offset, void* buffer, size_t size, size_t& read) override {
    read = 0;
    if (!file_.valid()) return ErrorFromWin32(ERROR_INVALID_HANDLE);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!ReadFile(file_.get(), buffer, piece, &got, &at)) {
      const DWORD error = GetLastError();
      return error == ERROR_HANDLE_EOF ? ErrorValue{} : ErrorFromWin32(error);
    }
    read = got;
    return {};
  }

  ErrorValue Close() override {
    if (!file_.valid()) return {};
    return CloseHandle(file_.Release()) ? ErrorValue{} : LastWin32Error();
  }

  ErrorValue Keep() override {
    if (kept_) return {};
    if (const ErrorValue error = Close(); !error.ok()) return error;
    // A partial file in the user's cache may lie on another volume than the work folder.
    if (!MoveFileExW(temporary_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
      return LastWin32Error();
    }
    kept_ = true;
    return {};
  }

 private:
  UniqueHandle file_;
  std::wstring temporary_;
  std::wstring path_;
  std::atomic<uint64_t> position_{0};
  bool dropUnlessKept_ = true;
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
std::unique_ptr<WritableFile> CreateWritableFile(const std::string& path, ErrorValue& error) {
  error = {};
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    error = ErrorFromWin32(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::wstring temporary = WidePath(folder + "/." + name + "." + RandomTag() + ".part");
    // CREATE_NEW: a fresh name, so nothing there is followed or truncated.
    UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (file.valid()) return std::make_unique<Win32WritableFile>(std::move(file), temporary, WidePath(path));
    error = LastWin32Error();
    if (error.code != ERROR_FILE_EXISTS && error.code != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}

std::unique_ptr<WritableFile> OpenPartialFile(const std::string& path, const std::string& destination,
                                              uint64_t keepBytes, uint64_t& size, ErrorValue& error) {
  error = {};
  size = 0;
  const std::wstring widePath = WidePath(path);
  DWORD openError = 0;
  // Never through a junction or link; the file takes the access of the user's cache folder.
  UniqueHandle file = OpenPlainFile(widePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, openError);
  if (!file.valid()) {
    error = FailureFromWin32(openError);
    return nullptr;
  }
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file.get(), &length)) {
    error = LastWin32Error();
    return nullptr;
  }
  size = static_cast<uint64_t>(length.QuadPart);
  if (size > keepBytes) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(keepBytes);
    if (!SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end)) {
      error = LastWin32Error();
      return nullptr;
    }
    size = keepBytes;
  }
  return std::make_unique<Win32WritableFile>(std::move(file), widePath, WidePath(destination), false, size);
}

ErrorValue RemoveFile(const std::string& path) {
  const std::wstring widePath = WidePath(path);
  if (DeleteFileW(widePath.c_str())) return {};
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ErrorValue{} : ErrorFromWin32(error);
}

}  // namespace platform
