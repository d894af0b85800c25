// The body of a transfer on its way into the job's file. The pieces libcurl hands over (often
// 16 KiB) are gathered into blocks of 256 KiB, each written with one call; with a digest each
// block then goes to the digest's thread without a copy, so the file is hashed as it grows and
// is never read again, except for bytes a resumed job finds on disk that the digest has not seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/background_sha256.h"

namespace platform {

class BodyWriter {
 public:
  // Writes at fd's current position; digest may be null.
  BodyWriter(int fd, BackgroundSha256* digest);

  // 0 once every byte is written or gathered, else an errno.
  int Append(const char* data, size_t size);
  // Writes what is gathered; 0 or an errno.
  int Flush();
  // The file was emptied: what is gathered is dropped and the digest starts over.
  void Restart();
  // Makes the digest cover exactly the first size bytes of the file, reading back from the
  // file what it has not seen (a write that failed half-way, a job resumed on an older file).
  // 0 or an errno.
  int CatchUp(uint64_t size);

 private:
  int WriteAll(const char* data, size_t size);

  int fd_;
  BackgroundSha256* digest_;
  std::vector<char> block_;
  size_t filled_ = 0;
};

}  // namespace platform
