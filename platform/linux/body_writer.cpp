#include "platform/linux/body_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace platform {
namespace {
// Without a digest: one write per this many bytes instead of one per piece from libcurl.
constexpr size_t kPlainBlockBytes = 262144;
}  // namespace

BodyWriter::BodyWriter(int fd, BackgroundSha256* digest)
    : fd_(fd), digest_(digest), block_(digest ? digest->BlockBytes() : kPlainBlockBytes) {
  inFlight_.resize(block_.size());
  try {
    thread_ = std::thread([this] { WriterLoop(); });
  } catch (const std::system_error&) {
    // Written on the caller's thread instead.
  }
}

BodyWriter::~BodyWriter() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

int BodyWriter::WriteAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;  // no progress: the device is full
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int BodyWriter::WriteBlock(std::vector<char>& block, size_t size) {
  // Only bytes that reached the file are hashed; CatchUp reads back those of a partial write.
  if (const int error = WriteAll(block.data(), size); error != 0) return error;
  if (digest_) digest_->Submit(block, size);
  return 0;
}

void BodyWriter::WriterLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;  // stopping with nothing left to write
    lock.unlock();
    const int error = WriteBlock(inFlight_, inFlightSize_);
    lock.lock();
    error_ = error;
    pending_ = false;
    changed_.notify_all();
  }
}

int BodyWriter::Settle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
  return error_;
}

int BodyWriter::HandOff() {
  const size_t size = filled_;
  filled_ = 0;
  if (!thread_.joinable()) return WriteBlock(block_, size);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
  if (error_ != 0) return error_;
  std::swap(block_, inFlight_);
  inFlightSize_ = size;
  pending_ = true;
  changed_.notify_all();
  return 0;
}

int BodyWriter::Append(const char* data, size_t size) {
  while (size > 0) {
    const size_t take = std::min(size, block_.size() - filled_);
    std::memcpy(block_.data() + filled_, data, take);
    filled_ += take;
    data += take;
    size -= take;
    if (filled_ == block_.size()) {
      if (const int error = HandOff(); error != 0) return error;
    }
  }
  return 0;
}

int BodyWriter::Flush() {
  if (filled_ > 0) {
    if (const int error = HandOff(); error != 0) return error;
  }
  return Settle();
}

void BodyWriter::Restart() {
  Settle();
  filled_ = 0;
  {
    std::lock_guard lock(mutex_);
    error_ = 0;
  }
  if (digest_) digest_->Reset();
}

int BodyWriter::CatchUp(uint64_t size) {
  if (!digest_) return 0;
  Settle();
  filled_ = 0;
  if (digest_->Bytes() > size) digest_->Reset();
  while (digest_->Bytes() < size) {
    const uint64_t at = digest_->Bytes();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block_.size(), size - at));
    const ssize_t n = ::pread(fd_, block_.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // the file is shorter than it was a moment ago
    digest_->Submit(block_, static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace platform
