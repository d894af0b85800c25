// Extraction output: files written in one pass, folders made one level at a time, and the
// removal of a finished archive. Symbolic links are never followed at the last component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The folder a run writes into, held open for the whole run. Files and folders are named
// relative to it, so the folder's path being removed and taken by something else (a symbolic
// link, in a shared temporary folder) while the run goes on cannot send them elsewhere.
class OutputFolder {
 public:
  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();

  // False unless path is a real folder (not a symbolic link) owned by this user. On Windows: a
  // real folder, not a junction or link (its access comes from the user's temporary folder).
  bool Open(const std::string& path);
#ifdef _WIN32
  bool IsOpen() const { return handle_ != nullptr; }
#else
  bool IsOpen() const { return fd_ >= 0; }
#endif

 private:
  friend class OutputFile;
  friend bool MakeFolderLevel(const OutputFolder& folder, const std::string& relative);
  friend bool DeletePlainFileBelow(const OutputFolder& folder, const std::string& relative);
#ifdef _WIN32
  // Held without delete sharing, so the folder cannot be renamed or removed meanwhile; its
  // path, kept beside, then keeps naming it.
  void* handle_ = nullptr;
  std::wstring path_;
#else
  int fd_ = -1;
#endif
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates or truncates relative (below folder) for writing (owner-only until SetMode). False
  // when it cannot be opened, also when it is a symbolic link or a folder.
  bool Open(const OutputFolder& folder, const std::string& relative);
#ifdef _WIN32
  bool IsOpen() const { return handle_ != nullptr; }
#else
  bool IsOpen() const { return fd_ >= 0; }
#endif
  // Writes all of data; false on any failure (full disk included).
  bool Write(const void* data, size_t length);
  // Permission bits (at most 0777) applied to the open file; nothing to apply on Windows.
  bool SetMode(uint32_t mode);
  bool Close();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Makes one folder level (mode 0755) below folder. True when it exists afterwards as a real
// folder (not a symbolic link).
bool MakeFolderLevel(const OutputFolder& folder, const std::string& relative);

// Deletes relative (below folder) when it is a regular file, not a symbolic link or anything
// else. False only when such a file is there and could not be deleted.
bool DeletePlainFileBelow(const OutputFolder& folder, const std::string& relative);

}  // namespace platform
