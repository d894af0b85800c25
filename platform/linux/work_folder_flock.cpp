// The marks live in a private folder of the user ($XDG_RUNTIME_DIR/vornhal/work-folders, else
// $XDG_STATE_HOME or ~/.local/state): one file "{GUID}.lock" per work folder, holding the
// folder's path and flock-ed by its owner for as long as it runs. Nothing is added to the
// temporary folder or to the work folders themselves.
#include "platform/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <optional>

#include "base/paths.h"
#include "platform/common/held_marks.h"
#include "platform/folder_tree.h"
#include "platform/linux/unique_fd.h"
#include "platform/system.h"

namespace platform {
namespace {

constexpr char kMarkSuffix[] = ".lock";
constexpr char kNewMarkPrefix[] = ".new-";
constexpr size_t kMaxPathBytes = 4096;
// A mark still being written is left alone for this long.
constexpr time_t kNewMarkGraceSeconds = 60;

struct HeldMark {
  UniqueFd fd;
  std::string file;
};

using Marks = HeldMarks<HeldMark>;

std::string MarksFolder() {
  auto absolute = [](const std::optional<std::string>& value) { return value && value->starts_with("/"); };
  if (const auto runtime = GetEnv("XDG_RUNTIME_DIR"); absolute(runtime)) return *runtime + "/vornhal/work-folders";
  if (const auto state = GetEnv("XDG_STATE_HOME"); absolute(state)) return *state + "/vornhal/work-folders";
  if (const auto home = GetEnv("HOME"); absolute(home)) return *home + "/.local/state/vornhal/work-folders";
  return {};
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A real folder (no link) of this user.
bool IsOwnFolder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

// With the lock of a mark whose owner has gone: removes its folder, then the mark. False
// when the folder could not be removed (the mark stays for a later run).
bool ClearAbandoned(const std::string& markFile, int fd, std::vector<std::string>& removed) {
  char buffer[kMaxPathBytes];
  const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
  const std::string text = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  // Only the temporary folder's own {GUID} folder of the mark's name, and only as a real folder
  // of this user.
  const std::optional<std::string> folder = FolderOfMark(LeafName(markFile), text);
  // A mark for any other folder (a run with another temporary folder, or none of ours) is
  // left as it is, and nothing is removed for it.
  if (!folder) return true;
  if (IsOwnFolder(*folder)) {
    if (!RemoveFolderTree(*folder).ok()) return false;
    removed.push_back(*folder);
  }
  unlink(markFile.c_str());
  return true;
}

}  // namespace

void MarkWorkFolderInUse(const std::string& folder) {
  const std::string marks = MarksFolder();
  if (marks.empty() || !MakePrivateFolder(marks).ok()) return;
  // Written under a passing name and locked before it takes its own, so a run that sweeps
  // meanwhile never finds the mark unlocked.
  std::string fresh = marks + "/" + kNewMarkPrefix + "XXXXXX";
  UniqueFd fd(mkostemp(fresh.data(), O_CLOEXEC));
  if (fd.get() < 0) return;
  const std::string markFile = marks + "/" + LeafName(folder) + kMarkSuffix;
  if (flock(fd.get(), LOCK_EX) != 0 || !WriteAll(fd.get(), folder) || rename(fresh.c_str(), markFile.c_str()) != 0) {
    unlink(fresh.c_str());
    return;
  }
  Marks::Process().Hold(folder, HeldMark{std::move(fd), markFile});
}

void ReleaseWorkFolder(const std::string& folder) {
  // The mark file goes while it is still locked, then the lock with it.
  if (const auto mark = Marks::Process().Take(folder)) unlink(mark->file.c_str());
}

std::vector<std::string> RemoveAbandonedWorkFolders() {
  std::vector<std::string> removed;
  const std::string marks = MarksFolder();
  if (marks.empty() || !IsOwnFolder(marks)) return removed;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(marks.c_str()), closedir);
  if (!dir) return removed;
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    const bool mark = name.size() > 5 && name.ends_with(kMarkSuffix) && name.front() != '.';
    const bool fresh = name.starts_with(kNewMarkPrefix);
    if (!mark && !fresh) continue;
    const std::string file = marks + "/" + name;
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
    if (fresh && now - info.st_mtime < kNewMarkGraceSeconds) continue;
    // Held by a running owner (this process included: each open is locked on its own).
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (fresh) {
      unlink(file.c_str());
    } else {
      ClearAbandoned(file, fd.get(), removed);
    }
  }
  return removed;
}

}  // namespace platform
