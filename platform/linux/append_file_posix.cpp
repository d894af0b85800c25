#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/errno_codes.h"

namespace platform {

AppendFile::~AppendFile() { Close(); }

ErrorValue AppendFile::Open(const std::string& path) {
  Close();
  descriptor_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  return descriptor_ >= 0 ? ErrorValue{} : ErrorFromErrno(errno);
}

ErrorValue AppendFile::Write(std::string_view data) {
  if (descriptor_ < 0) return ErrorFromErrno(EBADF);
  while (!data.empty()) {
    const ssize_t n = ::write(descriptor_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void AppendFile::Close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace platform
