// Files the program writes whole (downloaded archives): created fresh, written, closed, and
// removed again unless kept. Failures are Windows system error codes (112 disk full, 5 access
// denied, ...); 0 is success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class WritableFile {
 public:
  // Closes the file and removes it unless Keep was called.
  virtual ~WritableFile() = default;
  // Writes every byte or fails.
  virtual uint32_t Write(const void* data, size_t size) = 0;
  virtual uint32_t Close() = 0;
  // The file stays after the object ends.
  virtual void Keep() = 0;
};

// Creates path (truncating an existing regular file) for writing, readable only by this user.
std::unique_ptr<WritableFile> CreateWritableFile(const std::string& path, uint32_t& error);

// 0 when the file is gone afterwards (also when it was never there).
uint32_t RemoveFile(const std::string& path);

}  // namespace platform
