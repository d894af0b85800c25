#include <windows.h>

#include "platform/append_file.h"
#include "platform/windows/plain_file.h"
#include "platform/windows/win32_errors.h"
#include "platform/windows/win_path.h"

namespace platform {

AppendFile::~AppendFile() { Close(); }

ErrorValue AppendFile::Open(const std::string& path) {
  Close();
  DWORD error = 0;
  // Append-only access: every write lands at the end, also beside another writer. Others may
  // read the log while it grows, and the logger's pruning of old files may delete.
  UniqueHandle file = OpenPlainFile(WidePath(path), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS, error);
  handle_ = file.Release();
  return handle_ != nullptr ? ErrorValue{} : FailureFromWin32(error);
}

ErrorValue AppendFile::Write(std::string_view data) {
  if (handle_ == nullptr) return ErrorFromWin32(ERROR_INVALID_HANDLE);
  return ErrorFromWin32(WriteWhole(static_cast<HANDLE>(handle_), data.data(), data.size()));
}

void AppendFile::Close() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

}  // namespace platform
