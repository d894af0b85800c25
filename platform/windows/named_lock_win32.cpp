#include <windows.h>

#include "platform/named_lock.h"
#include "platform/windows/wide_text.h"

namespace platform {

// A named mutex, owned from creation: the system drops it when its last handle closes, also
// when the holder crashes. The handle is not inheritable, so a started installer cannot keep it.
NamedLock::NamedLock(const std::string& name) {
  // An empty name would make an unnamed mutex, which every caller "creates".
  if (name.empty()) return;
  const std::wstring wideName = Utf8ToWide(name);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, wideName.c_str());
  // Read at once: any later call may overwrite it.
  const DWORD error = GetLastError();
  if (!mutex) return;
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    status_ = Status::kAlreadyExists;
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(mutex);
  status_ = Status::kCreated;
}

NamedLock::~NamedLock() {
  // Closing without ReleaseMutex: the mutex ends with its only handle.
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace platform
