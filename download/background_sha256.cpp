/*
 * Computes a SHA-256 on a worker thread while the caller fills its next block. Buffers circulate:
 * Submit trades a full one for a spare, Work hashes it and puts it back among the spares. One
 * mutex guards the queue, the spares and the flags, and one condition variable announces their
 * changes.
 */
#include "download/background_sha256.h"

#include <system_error>

namespace {
constexpr size_t kSpareBuffers = 2;
}

BackgroundSha256::BackgroundSha256(size_t blockBytes) {
  for (size_t i = 0; i < kSpareBuffers; ++i) spare_.emplace_back(blockBytes);
  try {
    worker_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    inline_ = true;
  }
}

BackgroundSha256::~BackgroundSha256() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void BackgroundSha256::Submit(std::vector<char>& block, size_t size) {
  if (inline_) {
    digest_.Update(block.data(), size);
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !spare_.empty(); });
  std::vector<char> free = std::move(spare_.back());
  spare_.pop_back();
  queued_.emplace_back(std::move(block), size);
  block = std::move(free);
  lock.unlock();
  changed_.notify_all();
}

std::string BackgroundSha256::HexDigest() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_.empty() && !busy_; });
  return digest_.HexDigest();
}

void BackgroundSha256::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) return;  // stopping with nothing left
    auto [block, size] = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    lock.unlock();
    // Hashed without the lock, so Submit can go on queueing meanwhile. busy_ covers this gap for
    // HexDigest: the queue may already be empty while its last block is still being hashed.
    digest_.Update(block.data(), size);
    lock.lock();
    busy_ = false;
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}
