// Named lock layer: a lock known by name, held while the object lives (per user on Linux, a
// named mutex of the session on Windows).
#pragma once

#include <cstdint>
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
  // What holds the lock: the lock file's descriptor on Linux, the mutex handle on Windows;
  // -1 while nothing is held.
  intptr_t handle_ = -1;
  Status status_ = Status::kFailed;
};

}  // namespace platform
