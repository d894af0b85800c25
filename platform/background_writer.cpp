/*
 * Passes filled buffers through a queue to a writing thread and back through a spare list, with
 * mutex_ guarding both lists, the flags and the error. Without that thread Submit writes directly,
 * and thread_.joinable() chooses the path. Submit, Finish and Written belong to one calling
 * thread, because written_ is read without the lock.
 */
#include "platform/background_writer.h"

#include <algorithm>
#include <system_error>

namespace platform {

BackgroundWriter::BackgroundWriter(WriteAll write, BackgroundSha256* digest, size_t blockBytes, size_t spareBuffers)
    : write_(std::move(write)), digest_(digest) {
  try {
    for (size_t i = 0; i < std::max<size_t>(spareBuffers, 1); ++i) spare_.emplace_back(blockBytes);
    thread_ = std::thread([this] { WriterLoop(); });
  } catch (const std::exception&) {
    spare_.clear();  // written on the caller's thread instead
  }
}

BackgroundWriter::~BackgroundWriter() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_one();
  thread_.join();
}

uint32_t BackgroundWriter::WriteBlock(std::vector<char>& block, size_t size) {
  // Only bytes that reached the file are hashed.
  if (const uint32_t error = write_(block.data(), size); error != 0) return error;
  // The swap leaves the digest's free buffer in block, and that one becomes spare.
  if (digest_) digest_->Submit(block, size);
  return 0;
}

void BackgroundWriter::WriterLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queued_.empty()) {
      // Tested only on an empty queue, so the destructor's join still lets queued blocks be
      // written.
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
    // After a failure nothing more is written: the file must not go on past a gap.
    const uint32_t error = failedBefore ? 0 : WriteBlock(block, size);
    lock.lock();
    if (error != 0) error_ = error;
    if (!failedBefore && error == 0) writtenShared_ += size;
    // Returned even after a failure, so the queue drains and Finish can end.
    spare_.push_back(std::move(block));
    busy_ = false;
    spareReady_.notify_one();
  }
}

uint32_t BackgroundWriter::Submit(std::vector<char>& block, size_t size) {
  if (!thread_.joinable()) {
    if (error_ == 0) error_ = WriteBlock(block, size);
    if (error_ == 0) written_ += size;
    return error_;
  }
  std::unique_lock lock(mutex_);
  spareReady_.wait(lock, [this] { return !spare_.empty() || error_ != 0; });
  written_ = writtenShared_;
  if (error_ != 0) return error_;
  std::vector<char> free = std::move(spare_.back());
  spare_.pop_back();
  queued_.emplace_back(std::move(block), size);
  block = std::move(free);
  // Read under the lock: a writer not yet asleep checks queued_ again before waiting, so no
  // wake-up is lost.
  const bool wake = sleeping_;
  lock.unlock();
  if (wake) workReady_.notify_one();
  return 0;
}

uint32_t BackgroundWriter::Finish() {
  if (!thread_.joinable()) return error_;
  std::unique_lock lock(mutex_);
  // An empty queue is not enough, as the last block may still be being written.
  spareReady_.wait(lock, [this] { return queued_.empty() && !busy_; });
  written_ = writtenShared_;
  return error_;
}

void BackgroundWriter::Restart() {
  // Draining first keeps blocks queued behind a failure from being written once error_ is cleared.
  Finish();
  std::lock_guard lock(mutex_);
  error_ = 0;
  writtenShared_ = written_ = 0;
}

}  // namespace platform
