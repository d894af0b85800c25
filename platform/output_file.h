// Extraction output: files written in one pass, folders made one level at a time, and the
// removal of a finished archive. Symbolic links are never followed at the last component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates or truncates path for writing (owner-only until SetMode). False when it cannot be
  // opened, also when path is a symbolic link or a folder.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes all of data; false on any failure (full disk included).
  bool Write(const void* data, size_t length);
  // Permission bits (at most 0777) applied to the open file.
  bool SetMode(uint32_t mode);
  bool Close();

 private:
  int fd_ = -1;
};

// Makes one folder level (mode 0755). True when it exists afterwards as a real folder (not a
// symbolic link).
bool MakeFolderLevel(const std::string& path);

// True when path is a regular file and not a symbolic link.
bool IsPlainFile(const std::string& path);

// Deletes a file; a file that is already gone counts as deleted.
bool DeleteFileIfPresent(const std::string& path);

}  // namespace platform
