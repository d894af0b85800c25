#include "platform/writable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/errno_codes.h"
#include "platform/linux/unique_fd.h"

namespace platform {

namespace {

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  ~PosixWritableFile() override {
    fd_.Reset();
    if (!keep_) ::unlink(path_.c_str());
  }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  uint32_t Write(const void* data, size_t size) override {
    if (fd_.get() < 0) return 6;  // ERROR_INVALID_HANDLE
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t written = ::write(fd_.get(), next, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return WindowsErrorFromErrno(errno);
      }
      if (written == 0) return 112;  // no progress: the device is full
      next += written;
      size -= static_cast<size_t>(written);
    }
    return 0;
  }

  uint32_t Close() override {
    if (fd_.get() < 0) return 0;
    const int result = ::close(fd_.Release());
    return result == 0 ? 0 : WindowsErrorFromErrno(errno);
  }

  void Keep() override { keep_ = true; }

 private:
  UniqueFd fd_;
  std::string path_;
  bool keep_ = false;
};

}  // namespace

std::unique_ptr<WritableFile> CreateWritableFile(const std::string& path, uint32_t& error) {
  error = 0;
  if (path.empty()) {
    error = 3;  // ERROR_PATH_NOT_FOUND
    return nullptr;
  }
  // Never follows a link and never truncates anything but a regular file.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (fd.get() < 0) {
    error = WindowsErrorFromErrno(errno == ELOOP ? EACCES : errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = 5;  // ERROR_ACCESS_DENIED
    return nullptr;
  }
  if (::ftruncate(fd.get(), 0) != 0 || ::fcntl(fd.get(), F_SETFL, 0) != 0) {
    error = WindowsErrorFromErrno(errno);
    return nullptr;
  }
  return std::make_unique<PosixWritableFile>(std::move(fd), path);
}

uint32_t RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return WindowsErrorFromErrno(errno);
}

}  // namespace platform
