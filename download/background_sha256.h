// SHA-256 of a stream, computed on a thread of its own so hashing overlaps the transfer.
// Blocks are handed over by swapping buffers, not copied.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sha256.h"

class BackgroundSha256 {
 public:
  explicit BackgroundSha256(size_t blockBytes);
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  // Queues the first size bytes of block; block comes back as a free buffer of blockBytes
  // (this waits while every spare buffer is still queued).
  void Submit(std::vector<char>& block, size_t size);
  // Waits until everything submitted is hashed; lower-case hex, empty on failure.
  std::string HexDigest();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::vector<char>, size_t>> queued_;
  std::vector<std::vector<char>> spare_;
  bool busy_ = false;
  bool stopping_ = false;
  bool inline_ = false;  // no thread could be started: hash on the caller's thread
  platform::Sha256 digest_;
  std::thread worker_;
};
