#include "platform/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/linux/errno_codes.h"
#include "platform/linux/unique_fd.h"
#include "platform/work_folder.h"

namespace platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Removes every entry of the folder but its sub-folders; their names go to folders. 0 or errno.
int RemoveFilesOf(int fd, std::vector<std::string>& folders) {
  folders.clear();
  const int listed = dup(fd);
  if (listed < 0) return errno;
  DIR* dir = fdopendir(listed);
  if (!dir) {
    close(listed);
    return errno;
  }
  int error = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      folders.push_back(name);
    } else if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT && error == 0) {
      error = errno;
    }
  }
  closedir(dir);
  return error;
}

}  // namespace

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Walks down one folder at a time holding only the current one open, and climbs back by ".."
// checked against the folder it came from, so neither the depth of the tree (deeper than the
// system's path length, as archives can make it) nor the number of descriptors limits it.
// Links are removed themselves, never followed.
ErrorValue RemoveFolderTree(const std::string& path) {
  UniqueFd fd(open(path.c_str(), kFolderFlags));
  if (fd.get() < 0) {
    if (errno == ENOENT) return {};
    if (errno != ELOOP && errno != ENOTDIR) return ErrorFromErrno(errno);
    return unlink(path.c_str()) == 0 || errno == ENOENT ? ErrorValue{} : ErrorFromErrno(errno);
  }
  struct Level {
    dev_t parentDevice;
    ino_t parentInode;
    std::string name;  // of the folder below that parent
  };
  std::vector<Level> levels;
  std::vector<std::string> folders;
  int firstError = 0;
  while (true) {
    const int error = RemoveFilesOf(fd.get(), folders);
    if (error != 0 && firstError == 0) firstError = error;
    if (!folders.empty()) {
      struct stat here {};
      UniqueFd child(openat(fd.get(), folders.front().c_str(), kFolderFlags));
      if (child.get() >= 0 && fstat(fd.get(), &here) == 0) {
        levels.push_back({here.st_dev, here.st_ino, folders.front()});
        fd = std::move(child);
        continue;
      }
      if (firstError == 0) firstError = errno;
    }
    // Nothing left to descend into (or a level that cannot be entered): climb.
    if (levels.empty()) break;
    const Level level = levels.back();
    levels.pop_back();
    UniqueFd parent(openat(fd.get(), "..", kFolderFlags));
    struct stat above {};
    if (parent.get() < 0 || fstat(parent.get(), &above) != 0 || above.st_dev != level.parentDevice ||
        above.st_ino != level.parentInode) {
      return ErrorFromErrno(firstError != 0 ? firstError : EBUSY);  // moved under us
    }
    fd = std::move(parent);
    if (unlinkat(fd.get(), level.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      // Not empty (a level it could not enter or clear): give up on this branch.
      return ErrorFromErrno(firstError != 0 ? firstError : errno);
    }
  }
  fd.Reset();
  if (rmdir(path.c_str()) != 0 && errno != ENOENT) return ErrorFromErrno(firstError != 0 ? firstError : errno);
  ReleaseWorkFolder(path);  // gone: its mark has nothing left to guard
  return {};
}

}  // namespace platform
