#include "platform/linux/body_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/block_size.h"

namespace platform {
namespace {

uint32_t WriteAllTo(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return static_cast<uint32_t>(errno);
    }
    if (n == 0) return ENOSPC;  // no progress: the device is full
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}
}  // namespace

BodyWriter::BodyWriter(int fd, BackgroundSha256* digest)
    : fd_(fd),
      digest_(digest),
      // Without a digest: one write per block instead of one per piece from libcurl.
      block_(digest ? digest->BlockBytes() : kDataBlockBytes),
      writer_([fd](const char* data, size_t size) { return WriteAllTo(fd, data, size); }, digest, block_.size()) {}

int BodyWriter::Settle() { return static_cast<int>(writer_.Finish()); }

int BodyWriter::Append(const char* data, size_t size) {
  while (size > 0) {
    const size_t take = std::min(size, block_.size() - filled_);
    std::memcpy(block_.data() + filled_, data, take);
    filled_ += take;
    data += take;
    size -= take;
    if (filled_ == block_.size()) {
      // Cleared before Submit, so a block that fails is not submitted again by a later Flush.
      filled_ = 0;
      if (const uint32_t error = writer_.Submit(block_, block_.size()); error != 0) return static_cast<int>(error);
    }
  }
  return 0;
}

int BodyWriter::Flush() {
  if (filled_ > 0) {
    const size_t size = filled_;
    filled_ = 0;
    if (const uint32_t error = writer_.Submit(block_, size); error != 0) return static_cast<int>(error);
  }
  return Settle();
}

void BodyWriter::Restart() {
  writer_.Restart();
  filled_ = 0;
  if (digest_) digest_->Reset();
}

int BodyWriter::CatchUp(uint64_t size) {
  if (!digest_) return 0;
  Settle();
  filled_ = 0;
  // A digest past size cannot go back, so it starts over. For size 1000, one that has seen 300
  // bytes reads on from 300 and wants at most 700; one that has seen 1200 starts again at 0.
  if (digest_->Bytes() > size) digest_->Reset();
  while (digest_->Bytes() < size) {
    const uint64_t at = digest_->Bytes();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block_.size(), size - at));
    // pread leaves the descriptor's position alone, which later writes depend on.
    const ssize_t n = ::pread(fd_, block_.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // the file is shorter than it was a moment ago
    digest_->Submit(block_, static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace platform
