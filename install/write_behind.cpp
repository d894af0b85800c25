#include "install/write_behind.h"

#include <algorithm>
#include <cstring>
#include <exception>

WriteBehind::WriteBehind(Sink sink) : sink_(std::move(sink)), buffers_(kBuffers) {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::exception&) {
    // Not started: the caller writes by itself.
  }
}

WriteBehind::~WriteBehind() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

bool WriteBehind::Push(const void* data, size_t length) {
  const auto* next = static_cast<const unsigned char*>(data);
  while (length > 0) {
    const size_t piece = std::min(length, kBufferSize);
    Buffer* buffer;
    {
      std::unique_lock lock(mutex_);
      freed_.wait(lock, [this] { return failed_ || count_ < buffers_.size(); });
      if (failed_) return false;
      buffer = &buffers_[(head_ + count_) % buffers_.size()];
    }
    // The buffer is the producer's until it is counted as queued.
    if (buffer->bytes.empty()) buffer->bytes.resize(kBufferSize);
    std::memcpy(buffer->bytes.data(), next, piece);
    buffer->length = piece;
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    queued_.notify_one();
    next += piece;
    length -= piece;
  }
  return true;
}

bool WriteBehind::Finish() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return failed_ || (count_ == 0 && !writing_); });
  return !failed_;
}

void WriteBehind::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    queued_.wait(lock, [this] { return closing_ || count_ > 0; });
    if (count_ == 0) return;
    Buffer& buffer = buffers_[head_];
    const bool skip = failed_;  // after a failed write the rest is dropped
    writing_ = true;
    lock.unlock();
    const bool ok = !skip && sink_(buffer.bytes.data(), buffer.length);
    lock.lock();
    writing_ = false;
    if (!ok) failed_ = true;
    head_ = (head_ + 1) % buffers_.size();
    --count_;
    lock.unlock();
    freed_.notify_one();
    lock.lock();
  }
}
