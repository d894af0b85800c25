// SHA-256 of a stream, computed on a thread of its own so hashing overlaps the transfer.
// Blocks are handed over by swapping buffers, never copied (BlockHandover).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/block_handover.h"
#include "platform/sha256.h"

namespace platform {

class BackgroundSha256 {
 public:
  explicit BackgroundSha256(size_t blockBytes);
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  size_t BlockBytes() const { return blockBytes_; }
  // Queues the first size bytes of block; block comes back as a free buffer of BlockBytes()
  // (this waits while every spare buffer is still queued).
  void Submit(std::vector<char>& block, size_t size);
  // Bytes submitted since the start or the last Reset.
  uint64_t Bytes() const { return bytes_; }
  // Starts the digest over, dropping whatever has been submitted.
  void Reset();
  // Waits until everything submitted is hashed; lower-case hex, empty on failure. The digest
  // is finished by this: Reset before submitting more.
  std::string HexDigest();

 private:
  const size_t blockBytes_;
  uint64_t bytes_ = 0;  // the submitting thread's own count
  std::unique_ptr<Sha256> digest_;  // used by the hashing thread while blocks are queued
  BlockHandover handover_;          // last: its thread ends before the digest goes
};

}  // namespace platform
