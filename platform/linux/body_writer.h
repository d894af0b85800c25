// The body of a transfer on its way into the job's file. The pieces libcurl hands over (often
// 16 KiB) are gathered into blocks of 256 KiB, each written with one call on a writing thread
// of its own, so receiving the next block overlaps writing the last one; with a digest each
// written block then goes to the digest's thread without a copy, so the file is hashed as it
// grows and is never read again, except for bytes a resumed job finds on disk that the digest
// has not seen.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/background_sha256.h"

namespace platform {

class BodyWriter {
 public:
  // Writes at fd's current position; digest may be null. Without a thread of its own (none
  // could be started) it writes on the caller's thread.
  BodyWriter(int fd, BackgroundSha256* digest);
  // Waits for the block being written.
  ~BodyWriter();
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
  int WriteAll(const char* data, size_t size);
  // Writes the first size bytes of block, then hands them to the digest; 0 or an errno.
  int WriteBlock(std::vector<char>& block, size_t size);
  // Gives the gathered bytes to the writing thread once it has finished the block before.
  int HandOff();
  void WriterLoop();

  int fd_;
  BackgroundSha256* digest_;
  std::vector<char> block_;
  size_t filled_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char> inFlight_;  // the writing thread's while pending_
  size_t inFlightSize_ = 0;
  bool pending_ = false;
  bool stopping_ = false;
  int error_ = 0;  // of the last block written
  std::thread thread_;
};

}  // namespace platform
