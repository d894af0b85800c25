// The body of a transfer on its way into the job's file. The pieces libcurl hands over (often
// 16 KiB) are gathered into blocks of 256 KiB, each written with one call by a BackgroundWriter,
// so receiving the next blocks overlaps writing the last ones; with a digest each written block
// then goes to the digest's thread without a copy, so the file is hashed as it grows and is
// never read again, except for bytes a resumed job finds on disk that the digest has not seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/background_sha256.h"
#include "platform/background_writer.h"

namespace platform {

class BodyWriter {
 public:
  // Writes at fd's current position; digest may be null.
  BodyWriter(int fd, BackgroundSha256* digest);
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;

  // 0 once every byte is gathered or on its way, else an errno (also one of an earlier block).
  int Append(const char* data, size_t size);
  // Writes what is gathered and waits until every byte is in the file; 0 or an errno.
  int Flush();
  // Waits until no block is being written, so the caller may cut or seek the file; 0 or the
  // errno of a block that failed.
  int Settle();
  // The file was emptied (after Settle): what is gathered is dropped and the digest starts over.
  void Restart();
  // Makes the digest cover exactly the first size bytes of the file, reading back from the
  // file what it has not seen (a write that failed half-way, a job resumed on an older file).
  // 0 or an errno.
  int CatchUp(uint64_t size);

 private:
  int fd_;
  BackgroundSha256* digest_;
  std::vector<char> block_;
  size_t filled_ = 0;
  BackgroundWriter writer_;  // last: it stops before the rest goes
};

}  // namespace platform
