// Files the program writes whole (downloaded archives). The bytes go to a hidden temporary
// file beside the destination, which takes the destination's name only when Keep is called,
// so a crash or a failure never leaves a partial file under the real name. Failures are error
// values whose code is a Windows system error code (112 disk full, 5 access denied, ...) and
// whose system number is errno on Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error_value.h"

namespace platform {

class WritableFile {
 public:
  // Closes the file and removes it unless Keep succeeded.
  virtual ~WritableFile() = default;
  // Writes every byte or fails.
  virtual ErrorValue Write(const void* data, size_t size) = 0;
  // Writes every byte at offset, leaving the position Write continues from alone. Calls for
  // regions that do not overlap may run on several threads at once, beside one Write.
  virtual ErrorValue WriteAt(uint64_t offset, const void* data, size_t size) = 0;
  // Reads up to size bytes at offset back (what has been written there); read is 0 only past
  // the end. May run beside the writes.
  virtual ErrorValue ReadAt(uint64_t offset, void* buffer, size_t size, size_t& read) = 0;
  virtual ErrorValue Close() = 0;
  // Moves the closed file to its destination name (replacing a file there). Fails, and the
  // file goes with the object, when its folder has gone meanwhile (2 or 3).
  virtual ErrorValue Keep() = 0;
};

// Starts a file for path: ".<name>.XXXXXX.part" in path's folder, readable only by this user.
std::unique_ptr<WritableFile> CreateWritableFile(const std::string& path, ErrorValue& error);

// Opens the partial download at path to go on writing after its first keepBytes bytes (made
// when missing, this user's alone, never through a link); bytes past keepBytes are cut off and
// size says how many it holds now. Dropped without Keep the file stays where it is, to be
// resumed later; Keep moves it to destination (copying it when the two lie on different
// volumes).
std::unique_ptr<WritableFile> OpenPartialFile(const std::string& path, const std::string& destination,
                                              uint64_t keepBytes, uint64_t& size, ErrorValue& error);

// Success when the file is gone afterwards (also when it was never there).
ErrorValue RemoveFile(const std::string& path);

}  // namespace platform
