// A file opened for appending, private to this user, written without any buffering of its own.
// Failures are error values as those of the other file layers (a Windows code, errno or the
// Windows error beside it).
#pragma once

#include <string>
#include <string_view>

#include "base/error_value.h"

namespace platform {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens path for appending, creating it with owner-only access when missing. A symbolic
  // link in the last component is refused. Closes a file opened before. (On Windows a new file
  // takes the access of its folder, and a junction or link is refused likewise.)
  ErrorValue Open(const std::string& path);
#ifdef _WIN32
  bool IsOpen() const { return handle_ != nullptr; }
#else
  bool IsOpen() const { return descriptor_ >= 0; }
#endif
  // Writes all of data; fails when not every byte reached the file.
  ErrorValue Write(std::string_view data);
  void Close();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int descriptor_ = -1;
#endif
};

}  // namespace platform
