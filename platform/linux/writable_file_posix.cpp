#include "platform/writable_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/linux/errno_codes.h"
#include "platform/linux/unique_fd.h"

namespace platform {

namespace {

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(UniqueFd fd, std::string temporary, std::string path)
      : fd_(std::move(fd)), temporary_(std::move(temporary)), path_(std::move(path)) {}
  ~PosixWritableFile() override {
    fd_.Reset();
    if (!kept_) ::unlink(temporary_.c_str());
  }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  ErrorValue Write(const void* data, size_t size) override {
    if (fd_.get() < 0) return SystemError(6);  // ERROR_INVALID_HANDLE
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t written = ::write(fd_.get(), next, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return ErrorFromErrno(errno);
      }
      if (written == 0) return SystemError(112);  // no progress: the device is full
      next += written;
      size -= static_cast<size_t>(written);
    }
    return {};
  }

  ErrorValue WriteAt(uint64_t offset, const void* data, size_t size) override {
    if (fd_.get() < 0) return SystemError(6);  // ERROR_INVALID_HANDLE
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t written = ::pwrite(fd_.get(), next, size, static_cast<off_t>(offset));
      if (written < 0) {
        if (errno == EINTR) continue;
        return ErrorFromErrno(errno);
      }
      if (written == 0) return SystemError(112);
      next += written;
      offset += static_cast<uint64_t>(written);
      size -= static_cast<size_t>(written);
    }
    return {};
  }

  ErrorValue ReadAt(uint64_t offset, void* buffer, size_t size, size_t& read) override {
    read = 0;
    if (fd_.get() < 0) return SystemError(6);
    while (true) {
      const ssize_t n = ::pread(fd_.get(), buffer, size, static_cast<off_t>(offset));
      if (n >= 0) {
        read = static_cast<size_t>(n);
        return {};
      }
      if (errno != EINTR) return ErrorFromErrno(errno);
    }
  }

  ErrorValue Close() override {
    if (fd_.get() < 0) return {};
    const int result = ::close(fd_.Release());
    return result == 0 ? ErrorValue{} : ErrorFromErrno(errno);
  }

  ErrorValue Keep() override {
    if (kept_) return {};
    if (const ErrorValue error = Close(); !error.ok()) return error;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) return ErrorFromErrno(errno);
    kept_ = true;
    return {};
  }

 private:
  UniqueFd fd_;
  std::string temporary_;
  std::string path_;
  bool kept_ = false;
};

}  // namespace

std::unique_ptr<WritableFile> CreateWritableFile(const std::string& path, ErrorValue& error) {
  error = {};
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    error = SystemError(3);  // ERROR_PATH_NOT_FOUND
    return nullptr;
  }
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  // A fresh name nobody else can hold (exclusive create, mode 0600), so nothing is followed
  // or truncated.
  std::string temporary = (folder.empty() ? std::string() : folder) + "/." + name + ".XXXXXX.part";
  UniqueFd fd(::mkostemps(temporary.data(), 5, O_CLOEXEC));
  if (fd.get() < 0) {
    error = ErrorFromErrno(errno);
    return nullptr;
  }
  return std::make_unique<PosixWritableFile>(std::move(fd), std::move(temporary), path);
}

ErrorValue RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return ErrorFromErrno(errno);
}

}  // namespace platform
