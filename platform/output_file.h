// Extraction output: folders opened and made one component at a time without following any
// symbolic link, files written in one pass, and the removal of a finished archive. Failures are
// error values: a Windows system error code, with the system's own number beside it (errno on
// Linux, the same code on Windows) for ErrorText; IsDiskFullError tells a full disk from other
// causes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error_value.h"

namespace platform {

// A folder held open. Files and folders are named relative to it, so its path being removed and
// taken by something else (a symbolic link, in a shared temporary folder) while a run goes on
// cannot send them elsewhere.
class OutputFolder {
 public:
  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder& operator=(OutputFolder&& other) noexcept;
  ~OutputFolder();

  // Fails unless path is a real folder (not a symbolic link) owned by this user. On Windows: a
  // real folder, not a junction or link (its access comes from the user's temporary folder).
  ErrorValue Open(const std::string& path);
  // Opens relative (components joined by "/") below base. No component may be a symbolic link
  // or lead out of base; a path longer than the system takes whole is opened level by level.
  ErrorValue OpenBelow(const OutputFolder& base, const std::string& relative);
  // Makes the folder name (one component; on Linux readable by others, as unpacked programs
  // expect) in parent unless it is there, and opens it. Fails when it cannot be made or is
  // anything but a real folder.
  ErrorValue MakeIn(const OutputFolder& parent, const std::string& name);
  bool IsOpen() const { return handle_ != kNone; }
  void Close();

 private:
  friend class OutputFile;
  friend ErrorValue DeletePlainFileBelow(const OutputFolder& folder, const std::string& relative);
  friend ErrorValue DeleteEmptyFolderIn(const OutputFolder& parent, const std::string& name);
  ErrorValue Fail(const ErrorValue& error);
  static constexpr intptr_t kNone = -1;
  // The open folder: a descriptor on Linux; on Windows a handle held without delete sharing,
  // so the folder cannot be renamed or removed meanwhile and its path, kept beside, keeps
  // naming it.
  intptr_t handle_ = kNone;
#ifdef _WIN32
  std::wstring path_;
#endif
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates or truncates the file name (one component) in folder for writing, with the
  // permission bits mode (at most 0777, exactly, whatever the umask; nothing to apply on
  // Windows). Fails when it cannot be opened, also when it is a symbolic link or a folder.
  ErrorValue Open(const OutputFolder& folder, const std::string& name, uint32_t mode = 0600);
  bool IsOpen() const { return handle_ != kNone; }
  // Writes all of data or fails (full disk included).
  ErrorValue Write(const void* data, size_t length);
  // The permission bits the archive stored for the entry (the Unix form ZIP writes, at most
  // 0777), applied where the system keeps such bits; Windows files take the access of their
  // folder, and nothing is applied there.
  ErrorValue SetMode(uint32_t mode);
  // Some file systems report a full disk only here.
  ErrorValue Close();

 private:
  ErrorValue Fail(const ErrorValue& error);
  static constexpr intptr_t kNone = -1;
  // The open file: a descriptor on Linux, a handle on Windows.
  intptr_t handle_ = kNone;
};

// Deletes relative (below folder) when it is a regular file, not a symbolic link or anything
// else. Fails only when such a file is there and could not be deleted.
ErrorValue DeletePlainFileBelow(const OutputFolder& folder, const std::string& relative);
// Deletes the folder name (one component) in parent when it is an empty real folder (not a
// link); fails when it is still there. Nothing may hold the folder open (Windows).
ErrorValue DeleteEmptyFolderIn(const OutputFolder& parent, const std::string& name);

// Bytes the calling user may still write on the file system that holds path.
bool AvailableBytes(const std::string& path, uint64_t& bytes);

// The disk (or the user's quota on it) is full: ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL or
// ERROR_DISK_QUOTA_EXCEEDED (ENOSPC and EDQUOT read as the first).
constexpr bool IsDiskFullError(const ErrorValue& error) {
  return error.kind == ErrorKind::kSystem && (error.code == 112 || error.code == 39 || error.code == 1295);
}
// The system's text for the error's own number ("No space left on device").
std::string ErrorText(const ErrorValue& error);

}  // namespace platform
