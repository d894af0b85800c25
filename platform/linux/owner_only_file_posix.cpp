/*
 * Reads a whole file into memory, provided it is a regular file of the effective user with no
 * permission bits for group or others. Descriptor closes the file on every return, and text stays
 * empty unless the result is kRead.
 */
#include "platform/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

SecretFileStatus ReadOwnerOnlyFile(const std::string& path, size_t maxBytes, std::string& text) {
  text.clear();
  Descriptor file;
  // Checked on the opened file itself, so it cannot be swapped between the check and the read.
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file.fd < 0) return SecretFileStatus::kUnreadable;
  struct stat info {};
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return SecretFileStatus::kUnreadable;
  // Modes 0600 and 0400 pass; 0640 fails because 0640 & 077 leaves 040.
  if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) return SecretFileStatus::kNotOwnerOnly;
  if (static_cast<uint64_t>(info.st_size) > maxBytes) return SecretFileStatus::kTooLarge;

  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      text.clear();
      return SecretFileStatus::kUnreadable;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // The file may grow after fstat, so the limit is enforced again on the bytes read.
    if (text.size() > maxBytes) {
      text.clear();
      return SecretFileStatus::kTooLarge;
    }
  }
  return SecretFileStatus::kRead;
}

}  // namespace platform
