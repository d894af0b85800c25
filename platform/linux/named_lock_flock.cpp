#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/named_lock_folder.h"
#include "platform/system.h"

namespace platform {

namespace {

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::string NamedLockFolder(const std::string& runUserRoot) {
  const auto runtime = GetEnv("XDG_RUNTIME_DIR");
  if (runtime && !runtime->empty() && runtime->front() == '/') return *runtime + "/vornhal";
  // The folder the login session would have named: only a real folder of this user counts.
  const std::string own = runUserRoot + "/" + std::to_string(geteuid());
  struct stat info {};
  if (lstat(own.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid()) return own + "/vornhal";
  return TempFolder() + "/vornhal-locks-" + std::to_string(geteuid());
}

std::string NamedLockFolder() { return NamedLockFolder("/run/user"); }

// A lock is an flock on a file in a private per-user folder: the kernel drops it when its
// holder ends, so a copy that crashed never blocks the next start. The descriptor is not
// inherited by child processes, so an installer the program starts cannot keep it.
NamedLock::NamedLock(const std::string& name) {
  if (!IsPlainName(name)) return;
  const std::string folder = NamedLockFolder();
  if (!MakePrivateFolder(folder).ok()) return;
  const std::string path = folder + "/" + name + ".lock";
  handle_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (handle_ < 0) return;
  int rc;
  do {
    rc = flock(handle_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    status_ = Status::kCreated;
    return;
  }
  status_ = errno == EWOULDBLOCK ? Status::kAlreadyExists : Status::kFailed;
  close(handle_);
  handle_ = -1;
}

NamedLock::~NamedLock() {
  // Closing the only descriptor releases the lock; the file stays for the next holder.
  if (handle_ >= 0) close(handle_);
}

}  // namespace platform
