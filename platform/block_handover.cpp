/*
 * Buffers circulate from the caller through queued_ to the worker and back by way of spare_. One
 * mutex guards both, along with the flags and the shared count, and is released while the work
 * runs. The first failure stays in error_ until Restart: Give then hands nothing over, and Loop
 * empties the queue without working on it.
 */
#include "platform/block_handover.h"

#include <algorithm>
#include <exception>

namespace platform {

BlockHandover::BlockHandover(Work work, size_t blockBytes, size_t spareBuffers) : work_(std::move(work)) {
  try {
    for (size_t i = 0; i < std::max<size_t>(spareBuffers, 1); ++i) spare_.emplace_back(blockBytes);
    thread_ = std::thread([this] { Loop(); });
  } catch (const std::exception&) {
    spare_.clear();  // worked on on the caller's thread instead
  }
}

BlockHandover::~BlockHandover() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_one();
  thread_.join();
}

void BlockHandover::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queued_.empty()) {
      // Tested only with the queue empty, so blocks given before the destructor ran are still
      // taken.
      if (stopping_) return;
      sleeping_ = true;
      workReady_.wait(lock, [this] { return !queued_.empty() || stopping_; });
      sleeping_ = false;
      continue;
    }
    auto [block, size] = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    const bool failedBefore = error_ != 0;
    lock.unlock();
    // After a failure nothing more is worked on: a file must not go on past a gap.
    const uint32_t error = failedBefore ? 0 : work_(block, size);
    lock.lock();
    if (error != 0) error_ = error;
    // If the second of three blocks of 10, 20 and 30 bytes fails, the count stays at 10.
    if (!failedBefore && error == 0) doneShared_ += size;
    spare_.push_back(std::move(block));
    busy_ = false;
    // The caller waits only for a first spare buffer, a failure or the end of the queue.
    if (spare_.size() == 1 || error != 0 || finishing_) spareReady_.notify_all();
  }
}

uint32_t BlockHandover::Give(std::vector<char>& block, size_t size) {
  if (!thread_.joinable()) {
    if (error_ == 0) error_ = work_(block, size);
    if (error_ == 0) done_ += size;
    return error_;
  }
  std::unique_lock lock(mutex_);
  spareReady_.wait(lock, [this] { return !spare_.empty() || error_ != 0; });
  done_ = doneShared_;
  if (error_ != 0) return error_;
  std::vector<char> free = std::move(spare_.back());
  spare_.pop_back();
  queued_.emplace_back(std::move(block), size);
  block = std::move(free);
  // Read under the lock: a worker not yet asleep sees the new block before it would wait, so no
  // wake-up is lost.
  const bool wake = sleeping_;
  lock.unlock();
  if (wake) workReady_.notify_one();
  return 0;
}

uint32_t BlockHandover::Finish() {
  if (!thread_.joinable()) return error_;
  std::unique_lock lock(mutex_);
  finishing_ = true;
  // An empty queue is not enough, since the last block leaves it before its work starts; busy_
  // covers that time.
  spareReady_.wait(lock, [this] { return queued_.empty() && !busy_; });
  finishing_ = false;
  done_ = doneShared_;
  return error_;
}

void BlockHandover::Restart() {
  Finish();
  std::lock_guard lock(mutex_);
  error_ = 0;
  doneShared_ = done_ = 0;
}

}  // namespace platform
