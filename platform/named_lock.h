// Named lock layer: a lock known by name, held while the object lives (per user on Linux, a
// named mutex of the session on Windows).
#pragma once

#include <string>

namespace platform {

class NamedLock {
 public:
  enum class Status {
    kCreated,        // this object holds the lock
    kAlreadyExists,  // another holder has it
    kFailed,         // the lock could not be made; nothing is held
  };

  // Tries to take the lock at once, without waiting.
  explicit NamedLock(const std::string& name);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  Status status() const { return status_; }

 private:
#ifdef _WIN32
  void* mutex_ = nullptr;
#else
  int fd_ = -1;
#endif
  Status status_ = Status::kFailed;
};

#ifndef _WIN32
// Folder that holds the lock files: $XDG_RUNTIME_DIR/vornhal; without that variable the
// user's runtime folder /run/user/<uid>/vornhal when it is a real folder of this user (so a
// start with and one without the variable meet the same locks); only else a private folder
// under the temporary folder.
std::string NamedLockFolder();
// The same with the per-user runtime folders looked for under runUserRoot in place of /run/user.
std::string NamedLockFolder(const std::string& runUserRoot);
#endif

}  // namespace platform
