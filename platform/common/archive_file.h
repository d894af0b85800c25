// An open archive file read at offsets, on each system's own call (pread, ReadFile): what the
// central-directory check and libzip's source read through, the same on both systems.
#pragma once

#include <cstdint>

namespace platform {

class ArchiveFile {
 public:
  virtual ~ArchiveFile() = default;
  // Up to length bytes at offset into data: the number read (fewer near the end, 0 at the
  // end), or -1 when the file cannot be read.
  virtual int64_t ReadAt(void* data, uint64_t length, uint64_t offset) const = 0;
};

}  // namespace platform
