#include "platform/system.h"

#include "platform/work_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/errno_codes.h"

namespace platform {

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = (dir && *dir) ? dir : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string NewGuidText() {
  uuid_t id;
  uuid_generate_random(id);
  if (uuid_is_null(id)) return "00000000-0000-0000-0000-000000000000";
  char text[37];
  uuid_unparse_upper(id, text);
  return "{" + std::string(text) + "}";
}

void PinLocalTimeZone() {
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
}

void RestrictLibrarySearch() {}  // shared objects come from the system's own paths

void KeepStandardOutputForScripts() {}  // POSIX streams never translate; children: process_posix

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string AccountHomeFolder() {
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return {};
  return found->pw_dir;
}

namespace {

// An existing folder may be reused when it is a real folder that this user or root owns;
// the last one must be this user's own.
bool AcceptExisting(const std::string& path, bool last) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  if (S_ISLNK(info.st_mode)) {
    // Links are followed only above the folders the program makes (for example /tmp itself),
    // and only the system's or this user's own: another user's link would choose the folder.
    const bool trusted = info.st_uid == geteuid() || info.st_uid == 0;
    if (last || !trusted || stat(path.c_str(), &info) != 0) return false;
  }
  if (!S_ISDIR(info.st_mode)) return false;
  if (last) return info.st_uid == geteuid();
  return info.st_uid == geteuid() || info.st_uid == 0;
}

}  // namespace

ErrorValue MakePrivateFolder(const std::string& folder) {
  if (folder.empty()) return ErrorFromErrno(EINVAL);
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    const std::string part = folder.substr(0, pos);
    if (part.empty()) continue;
    const bool last = pos == std::string::npos || folder.find_first_not_of('/', pos) == std::string::npos;
    if (mkdir(part.c_str(), 0700) == 0) {
      if (!last) continue;
      // Every work folder, a download's or an extraction's, is made here: mark it as this
      // process's, so a later run can tell a crashed run's leftovers from live work.
      if (IsWorkFolderPath(part)) MarkWorkFolderInUse(part);
      return {};
    }
    // A refused existing name fails with what the check left in errno (mkdir's EEXIST, or
    // the lstat's own error).
    if (errno != EEXIST || !AcceptExisting(part, last)) return ErrorFromErrno(errno);
    if (last) return {};
  }
  return {};
}

}  // namespace platform
