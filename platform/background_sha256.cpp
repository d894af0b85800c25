#include "platform/background_sha256.h"

#include <system_error>

namespace platform {
namespace {
// Blocks in flight. The hashing thread takes a block while it is still in the caches of the
// core that received it; more buffers, or waking the thread only for several blocks at once,
// measured no faster: the blocks were colder by the time they were hashed.
constexpr size_t kSpareBuffers = 2;
}  // namespace

BackgroundSha256::BackgroundSha256(size_t blockBytes)
    : blockBytes_(blockBytes), digest_(std::make_unique<Sha256>()) {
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
  workReady_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void BackgroundSha256::Submit(std::vector<char>& block, size_t size) {
  bytes_ += size;
  if (inline_) {
    digest_->Update(block.data(), size);
    return;
  }
  std::unique_lock lock(mutex_);
  spareReady_.wait(lock, [this] { return !spare_.empty(); });
  std::vector<char> free = std::move(spare_.back());
  spare_.pop_back();
  queued_.emplace_back(std::move(block), size);
  block = std::move(free);
  const bool wake = sleeping_;
  lock.unlock();
  if (wake) workReady_.notify_one();
}

void BackgroundSha256::Drain(std::unique_lock<std::mutex>& lock) {
  if (inline_) return;
  draining_ = true;
  spareReady_.wait(lock, [this] { return queued_.empty() && !busy_; });
  draining_ = false;
}

void BackgroundSha256::Reset() {
  std::unique_lock lock(mutex_);
  Drain(lock);
  digest_ = std::make_unique<Sha256>();
  bytes_ = 0;
}

std::string BackgroundSha256::HexDigest() {
  std::unique_lock lock(mutex_);
  Drain(lock);
  return digest_->HexDigest();
}

void BackgroundSha256::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (queued_.empty()) {
      spareReady_.notify_all();  // a drain may be waiting
      sleeping_ = true;
      workReady_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
      sleeping_ = false;
      if (queued_.empty()) return;  // stopping with nothing left
    }
    auto [block, size] = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    lock.unlock();
    digest_->Update(block.data(), size);
    lock.lock();
    busy_ = false;
    spare_.push_back(std::move(block));
    if (spare_.size() == 1 || draining_) spareReady_.notify_all();
  }
}

}  // namespace platform
