// SHA-256 of a stream, computed on a thread of its own so hashing overlaps the transfer.
// Blocks are handed over by swapping buffers, never copied; the thread is woken only when it
// sleeps for want of work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
  void Work();
  // Caller holds mutex_: waits until the thread has hashed everything queued.
  void Drain(std::unique_lock<std::mutex>& lock);

  const size_t blockBytes_;
  uint64_t bytes_ = 0;  // the submitting thread's own count
  std::mutex mutex_;
  std::condition_variable workReady_;   // the hashing thread waits here
  std::condition_variable spareReady_;  // Submit, Reset and HexDigest wait here
  std::deque<std::pair<std::vector<char>, size_t>> queued_;
  std::vector<std::vector<char>> spare_;
  bool busy_ = false;
  bool sleeping_ = false;  // the hashing thread waits for work
  bool draining_ = false;  // a caller waits for the queue to empty
  bool stopping_ = false;
  bool inline_ = false;  // no thread could be started: hash on the caller's thread
  std::unique_ptr<Sha256> digest_;
  std::thread worker_;
};

}  // namespace platform
