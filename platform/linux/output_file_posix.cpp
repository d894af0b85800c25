#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/errno_codes.h"
#include "platform/output_file.h"

namespace platform {

namespace {

// With plain openat, O_NOFOLLOW refuses a link only in the last component, which is why the walk
// opens one name at a time.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Names below a held folder: an absolute one would leave it.
bool IsBelow(const std::string& relative) { return !relative.empty() && relative.front() != '/'; }

// Stricter than IsBelow: without a slash or "..", the name can only mean an entry directly in the
// held folder.
bool IsOneComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int OpenAt(int folder, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = openat(folder, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// openat2 where the kernel has it: one call resolves the whole path, refusing links and any
// way out of the folder. ENOSYS (and EPERM from a filter) send the caller to the walk.
std::atomic<bool> g_noOpenat2{false};

// Returns a descriptor or a negated errno. After one ENOSYS or EPERM the flag makes later calls
// skip the system call. Relaxed order is enough, since a thread that misses the flag only repeats
// the failing call.
int OpenBeneath(int folder, const std::string& relative) {
  if (g_noOpenat2.load(std::memory_order_relaxed)) return -ENOSYS;
  open_how how {};
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  if (fd >= 0) return static_cast<int>(fd);
  if (errno == ENOSYS || errno == EPERM) g_noOpenat2.store(true, std::memory_order_relaxed);
  return -errno;
}

// One component at a time, none of them followed if it is a link: for kernels without openat2
// and for paths longer than it takes at once.
int WalkBeneath(int folder, const std::string& relative) {
  // Stays -1 while the walk is still at the caller's folder, so only descriptors opened here get
  // closed.
  int current = -1;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string component = relative.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (current >= 0) close(current);
      // Each ".." is refused, even in "a/../b", which stays inside. EXDEV is also what openat2
      // reports for a path that leaves the folder.
      errno = EXDEV;
      return -1;
    }
    const int next = OpenAt(current >= 0 ? current : folder, component.c_str(), kFolderFlags);
    // Saved because the close below may overwrite errno.
    const int error = errno;
    if (current >= 0) close(current);
    if (next < 0) {
      errno = error;
      return -1;
    }
    current = next;
  }
  // A path such as "./" opens nothing in the loop, so the folder is opened anew and the caller
  // gets a descriptor of its own to close.
  return current >= 0 ? current : OpenAt(folder, ".", kFolderFlags);
}

// The umask, read once without changing it (umask() sets it, for every thread at once).
mode_t ReadUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  return 0777;  // unknown: every file's bits are set again
}

mode_t ProcessUmask() {
  static const mode_t mask = ReadUmask();
  return mask;
}

}  // namespace

OutputFolder::OutputFolder(OutputFolder&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

OutputFolder::~OutputFolder() { Close(); }

void OutputFolder::Close() {
  if (handle_ >= 0) close(handle_);
  handle_ = -1;
}

ErrorValue OutputFolder::Fail(const ErrorValue& error) {
  Close();
  return error;
}

ErrorValue OutputFolder::Open(const std::string& path) {
  Close();
  handle_ = OpenAt(AT_FDCWD, path.c_str(), kFolderFlags);
  if (handle_ < 0) return Fail(ErrorFromErrno(errno));
  struct stat info {};
  if (fstat(handle_, &info) != 0) return Fail(ErrorFromErrno(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return Fail(ErrorFromErrno(EPERM));
  return {};
}

ErrorValue OutputFolder::OpenBelow(const OutputFolder& base, const std::string& relative) {
  Close();
  if (base.handle_ < 0 || !IsBelow(relative)) return Fail(ErrorFromErrno(EINVAL));
  int fd = OpenBeneath(base.handle_, relative);
  if (fd == -ENOSYS || fd == -EPERM || fd == -ENAMETOOLONG) {
    fd = WalkBeneath(base.handle_, relative);
    if (fd < 0) fd = -errno;
  }
  if (fd < 0) return Fail(ErrorFromErrno(-fd));
  handle_ = fd;
  return {};
}

ErrorValue OutputFolder::MakeIn(const OutputFolder& parent, const std::string& name) {
  Close();
  if (parent.handle_ < 0 || !IsOneComponent(name)) return Fail(ErrorFromErrno(EINVAL));
  if (mkdirat(parent.handle_, name.c_str(), 0755) != 0 && errno != EEXIST) return Fail(ErrorFromErrno(errno));
  // A link or file already there under the name fails here.
  handle_ = OpenAt(parent.handle_, name.c_str(), kFolderFlags);
  if (handle_ < 0) return Fail(ErrorFromErrno(errno == ELOOP ? ENOTDIR : errno));
  return {};
}

OutputFile::~OutputFile() { Close(); }

ErrorValue OutputFile::Fail(const ErrorValue& error) {
  if (handle_ >= 0) close(handle_);
  handle_ = -1;
  return error;
}

ErrorValue OutputFile::Open(const OutputFolder& folder, const std::string& name, uint32_t mode) {
  Close();
  if (folder.handle_ < 0 || !IsOneComponent(name)) return Fail(ErrorFromErrno(EINVAL));
  const mode_t bits = static_cast<mode_t>(mode & 0777);
  // A new file takes its bits in the same call; one already there keeps its own, and the umask
  // may take some from a new one: only then is a second call needed.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  handle_ = OpenAt(folder.handle_, name.c_str(), kFlags | O_EXCL, bits);
  const bool created = handle_ >= 0;
  if (!created && errno == EEXIST) handle_ = OpenAt(folder.handle_, name.c_str(), kFlags | O_TRUNC, bits);
  if (handle_ < 0) return Fail(ErrorFromErrno(errno));
  if ((!created || (bits & ProcessUmask()) != 0) && fchmod(handle_, bits) != 0) return Fail(ErrorFromErrno(errno));
  return {};
}

ErrorValue OutputFile::Write(const void* data, size_t length) {
  if (handle_ < 0) return ErrorFromErrno(EBADF);
  const char* next = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = write(handle_, next, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    if (n == 0) return ErrorFromErrno(ENOSPC);
    next += n;
    length -= static_cast<size_t>(n);
  }
  return {};
}

ErrorValue OutputFile::SetMode(uint32_t mode) {
  if (handle_ < 0) return ErrorFromErrno(EBADF);
  if (fchmod(handle_, static_cast<mode_t>(mode & 0777)) == 0) return {};
  return ErrorFromErrno(errno);
}

ErrorValue OutputFile::Close() {
  if (handle_ < 0) return {};
  const int result = close(handle_);
  handle_ = -1;
  if (result != 0 && errno != EINTR) return ErrorFromErrno(errno);
  return {};
}

ErrorValue DeletePlainFileBelow(const OutputFolder& folder, const std::string& relative) {
  if (folder.handle_ < 0 || !IsBelow(relative)) return {};
  struct stat info {};
  if (fstatat(folder.handle_, relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return {};
  if (unlinkat(folder.handle_, relative.c_str(), 0) == 0 || errno == ENOENT) return {};
  return ErrorFromErrno(errno);
}

ErrorValue DeleteEmptyFolderIn(const OutputFolder& parent, const std::string& name) {
  if (parent.handle_ < 0 || !IsOneComponent(name)) return ErrorFromErrno(EINVAL);
  // A link there is no folder: unlinkat refuses it (ENOTDIR), as it refuses a folder not empty.
  if (unlinkat(parent.handle_, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
  return ErrorFromErrno(errno);
}

bool AvailableBytes(const std::string& path, uint64_t& bytes) {
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) return false;
  // Counts the blocks open to unprivileged users: 1000 blocks of 4096 bytes give 4096000. The cast
  // widens the count before the multiplication.
  bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return true;
}

std::string ErrorText(const ErrorValue& error) {
  char buffer[256];
  // The GNU strerror_r returns its text, which need not be in buffer.
  return strerror_r(static_cast<int>(error.system), buffer, sizeof buffer);
}

}  // namespace platform
