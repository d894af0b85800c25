#include "platform/download_cache.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/errno_codes.h"
#include "platform/linux/unique_fd.h"
#include "platform/system.h"

namespace platform {

namespace {

constexpr char kFolderBelowCache[] = "/vornhal/downloads";

bool IsAbsolute(const std::optional<std::string>& path) { return path && !path->empty() && path->front() == '/'; }

std::string CacheRoot() {
  if (const auto cache = GetEnv("XDG_CACHE_HOME"); IsAbsolute(cache)) return *cache;
  if (const auto home = GetEnv("HOME"); IsAbsolute(home)) return *home + "/.cache";
  const std::string account = AccountHomeFolder();
  return account.empty() ? std::string() : account + "/.cache";
}

}  // namespace

std::string DownloadCacheFolder() {
  const std::string root = CacheRoot();
  if (root.empty()) return {};
  const std::string folder = root + kFolderBelowCache;
  if (!MakePrivateFolder(folder).ok()) return {};
  // A folder made earlier by hand may have been opened to others: it holds downloads that are
  // trusted later, so it becomes the user's alone again, or is not used.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return {};
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return {};
  return folder;
}

uint32_t ReplaceFileWhole(const std::string& path, const std::string& text) {
  std::string fresh = path + ".XXXXXX";
  UniqueFd fd(::mkostemp(fresh.data(), O_CLOEXEC));
  if (fd.get() < 0) return WindowsErrorFromErrno(errno);
  uint32_t error = 0;
  const char* next = text.data();
  size_t left = text.size();
  while (error == 0 && left > 0) {
    const ssize_t written = ::write(fd.get(), next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) error = WindowsErrorFromErrno(errno);
    if (written == 0) error = 112;
    if (written <= 0) break;
    next += written;
    left -= static_cast<size_t>(written);
  }
  // Flushed before the rename, so after a crash the name holds the old text or the new, whole.
  if (error == 0 && ::fsync(fd.get()) != 0) error = WindowsErrorFromErrno(errno);
  if (error == 0 && ::close(fd.Release()) != 0) error = WindowsErrorFromErrno(errno);
  if (error == 0 && std::rename(fresh.c_str(), path.c_str()) != 0) error = WindowsErrorFromErrno(errno);
  if (error != 0) ::unlink(fresh.c_str());
  return error;
}

}  // namespace platform
