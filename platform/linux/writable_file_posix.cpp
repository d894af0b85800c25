/*
 * Gives writers a file that sits under a working name until it is complete, then moves it to its
 * final name. CreateWritableFile starts a hidden temporary beside the target and OpenPartialFile
 * reopens an earlier download to resume it; both hand an open descriptor to a PosixWritableFile.
 * Bytes go in through Write or WriteAt, then Keep closes the descriptor and renames the file,
 * falling back to a copy when the two names lie on different file systems. Destroying the object
 * without a successful Keep deletes a fresh temporary but leaves a partial download.
 */
#include "platform/writable_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/linux/errno_codes.h"
#include "platform/linux/unique_fd.h"

namespace platform {

namespace {

ErrorValue CopyThenRemove(const std::string& from, const std::string& to);

class PosixWritableFile final : public WritableFile {
 public:
  // dropUnlessKept: the file goes with the object unless Keep succeeded (a partial download
  // that is to be resumed stays instead).
  PosixWritableFile(UniqueFd fd, std::string temporary, std::string path, bool dropUnlessKept = true)
      : fd_(std::move(fd)), temporary_(std::move(temporary)), path_(std::move(path)), dropUnlessKept_(dropUnlessKept) {}
  ~PosixWritableFile() override {
    fd_.Reset();
    if (!kept_ && dropUnlessKept_) ::unlink(temporary_.c_str());
  }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  ErrorValue Write(const void* data, size_t size) override {
    if (fd_.get() < 0) return SystemError(6);  // ERROR_INVALID_HANDLE
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
      // The kernel may take fewer bytes than asked: with size 100 and 60 written, next moves on by
      // 60 and the loop goes round for the remaining 40.
      const ssize_t written = ::write(fd_.get(), next, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return ErrorFromErrno(errno);
      }
      if (written == 0) return SystemError(112);  // no progress: the device is full
      next += written;
      size -= static_cast<size_t>(written);
    }
    return {};
  }

  // Uses pwrite, which leaves the descriptor's file position alone, so a later Write continues
  // where the previous Write ended, not after this block.
  ErrorValue WriteAt(uint64_t offset, const void* data, size_t size) override {
    if (fd_.get() < 0) return SystemError(6);  // ERROR_INVALID_HANDLE
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t written = ::pwrite(fd_.get(), next, size, static_cast<off_t>(offset));
      if (written < 0) {
        if (errno == EINTR) continue;
        return ErrorFromErrno(errno);
      }
      if (written == 0) return SystemError(112);
      next += written;
      offset += static_cast<uint64_t>(written);
      size -= static_cast<size_t>(written);
    }
    return {};
  }

  // Returns what a single pread delivers, so read can be less than size and is 0 at the end of the
  // file; only an interrupted call is repeated.
  ErrorValue ReadAt(uint64_t offset, void* buffer, size_t size, size_t& read) override {
    read = 0;
    if (fd_.get() < 0) return SystemError(6);
    while (true) {
      const ssize_t n = ::pread(fd_.get(), buffer, size, static_cast<off_t>(offset));
      if (n >= 0) {
        read = static_cast<size_t>(n);
        return {};
      }
      if (errno != EINTR) return ErrorFromErrno(errno);
    }
  }

  ErrorValue Close() override {
    if (fd_.get() < 0) return {};
    // Release gives up ownership before the close, so the destructor's Reset does not close the
    // same number a second time, by then perhaps another file's.
    const int result = ::close(fd_.Release());
    return result == 0 ? ErrorValue{} : ErrorFromErrno(errno);
  }

  // Closing comes first because some write errors surface only at close, and such a file must not
  // reach the final name. On failure kept_ stays false, which leaves the destructor in charge of
  // the temporary.
  ErrorValue Keep() override {
    if (kept_) return {};
    if (const ErrorValue error = Close(); !error.ok()) return error;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
      // A partial file in the user's cache may lie on another file system than the work folder.
      if (errno != EXDEV) return ErrorFromErrno(errno);
      if (const ErrorValue error = CopyThenRemove(temporary_, path_); !error.ok()) return error;
    }
    kept_ = true;
    return {};
  }

 private:
  UniqueFd fd_;
  std::string temporary_;
  std::string path_;
  bool dropUnlessKept_ = true;
  bool kept_ = false;
};

ErrorValue WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    if (written == 0) return SystemError(112);
    data += written;
    size -= static_cast<size_t>(written);
  }
  return {};
}

// Copies from to a fresh file to (owner-only, replacing nothing but a file of that name), then
// removes from. A failed copy leaves from as it was.
ErrorValue CopyThenRemove(const std::string& from, const std::string& to) {
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (source.get() < 0) return ErrorFromErrno(errno);
  // The copy is built next to the destination, so the rename below stays on one file system and
  // readers of that name never see half a file.
  std::string fresh = to + ".XXXXXX";
  UniqueFd target(::mkostemp(fresh.data(), O_CLOEXEC));
  if (target.get() < 0) return ErrorFromErrno(errno);
  std::vector<char> block(1 << 20);
  ErrorValue error;
  while (error.ok()) {
    const ssize_t n = ::read(source.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = ErrorFromErrno(errno);
    if (n <= 0) break;
    error = WriteAll(target.get(), block.data(), static_cast<size_t>(n));
  }
  // After an earlier error the short circuit skips close and rename; target's own destructor then
  // closes the descriptor.
  if (error.ok() && ::close(target.Release()) != 0) error = ErrorFromErrno(errno);
  if (error.ok() && std::rename(fresh.c_str(), to.c_str()) != 0) error = ErrorFromErrno(errno);
  if (!error.ok()) {
    ::unlink(fresh.c_str());
    return error;
  }
  ::unlink(from.c_str());
  return {};
}

}  // namespace

std::unique_ptr<WritableFile> CreateWritableFile(const std::string& path, ErrorValue& error) {
  error = {};
  // For "/tmp/a.bin" the name is "a.bin" and the folder "/tmp", giving "/tmp/.a.bin.XXXXXX.part".
  // A bare "a.bin" uses ".", and "/a.bin" leaves the folder empty so that the result starts with a
  // single "/".
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    error = SystemError(3);  // ERROR_PATH_NOT_FOUND
    return nullptr;
  }
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  // A fresh name nobody else can hold (exclusive create, mode 0600), so nothing is followed
  // or truncated.
  std::string temporary = (folder.empty() ? std::string() : folder) + "/." + name + ".XXXXXX.part";
  // The 5 is the length of ".part": mkostemps needs to know how many characters follow the X's it
  // replaces in place.
  UniqueFd fd(::mkostemps(temporary.data(), 5, O_CLOEXEC));
  if (fd.get() < 0) {
    error = ErrorFromErrno(errno);
    return nullptr;
  }
  return std::make_unique<PosixWritableFile>(std::move(fd), std::move(temporary), path);
}

std::unique_ptr<WritableFile> OpenPartialFile(const std::string& path, const std::string& destination,
                                              uint64_t keepBytes, uint64_t& size, ErrorValue& error) {
  error = {};
  size = 0;
  // Never through a link, and only a plain file of this user's: the cache folder is private,
  // but what is in it is checked on the opened file all the same.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    error = ErrorFromErrno(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    error = SystemError(5);  // ERROR_ACCESS_DENIED
    return nullptr;
  }
  // Reports how many bytes the caller can resume from, never above keepBytes: 1000 bytes on disk
  // with keepBytes 600 are cut to 600, while a 400-byte file stays at 400.
  size = static_cast<uint64_t>(info.st_size);
  if (size > keepBytes) {
    if (::ftruncate(fd.get(), static_cast<off_t>(keepBytes)) != 0) {
      error = ErrorFromErrno(errno);
      return nullptr;
    }
    size = keepBytes;
  }
  // The descriptor opens at position 0 and ftruncate does not move it, so without this seek the
  // first Write would overwrite the start of the kept bytes.
  if (::lseek(fd.get(), static_cast<off_t>(size), SEEK_SET) < 0) {
    error = ErrorFromErrno(errno);
    return nullptr;
  }
  return std::make_unique<PosixWritableFile>(std::move(fd), path, destination, false);
}

ErrorValue RemoveFile(const std::string& path) {
  // A file that is already gone counts as removed, so repeating the call succeeds.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return ErrorFromErrno(errno);
}

}  // namespace platform
