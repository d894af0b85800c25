#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/output_file.h"

namespace platform {

namespace {

// Names below a held folder: an absolute one would leave it.
bool IsBelow(const std::string& relative) { return !relative.empty() && relative.front() != '/'; }

}  // namespace

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) close(fd_);
}

bool OutputFolder::Open(const std::string& path) {
  if (fd_ >= 0) close(fd_);
  do {
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return false;
  struct stat info {};
  if (fstat(fd_, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    close(fd_);
    fd_ = -1;
  }
  return fd_ >= 0;
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Open(const OutputFolder& folder, const std::string& relative) {
  Close();
  if (folder.fd_ < 0 || !IsBelow(relative)) return false;
  do {
    fd_ = openat(folder.fd_, relative.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0;
}

bool OutputFile::Write(const void* data, size_t length) {
  if (fd_ < 0) return false;
  const char* next = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = write(fd_, next, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    next += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::SetMode(uint32_t mode) {
  return fd_ >= 0 && fchmod(fd_, static_cast<mode_t>(mode & 0777)) == 0;
}

bool OutputFile::Close() {
  if (fd_ < 0) return true;
  const int result = close(fd_);
  fd_ = -1;
  return result == 0;
}

bool MakeFolderLevel(const OutputFolder& folder, const std::string& relative) {
  if (folder.fd_ < 0 || !IsBelow(relative)) return false;
  if (mkdirat(folder.fd_, relative.c_str(), 0755) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  return fstatat(folder.fd_, relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

bool DeletePlainFileBelow(const OutputFolder& folder, const std::string& relative) {
  if (folder.fd_ < 0 || !IsBelow(relative)) return true;
  struct stat info {};
  if (fstatat(folder.fd_, relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return true;
  return unlinkat(folder.fd_, relative.c_str(), 0) == 0 || errno == ENOENT;
}

}  // namespace platform
