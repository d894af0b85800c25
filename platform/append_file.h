// A file opened for appending, private to this user, written without any buffering of its own.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens path for appending, creating it with owner-only access when missing. A symbolic
  // link in the last component is refused. Closes a file opened before.
  bool Open(const std::string& path);
  bool IsOpen() const { return descriptor_ >= 0; }
  // Writes all of data; false when not every byte reached the file.
  bool Write(std::string_view data);
  void Close();

 private:
  int descriptor_ = -1;
};

}  // namespace platform
