// The body bytes an HTTP request holds ahead of its reader, and the reader's two calls on them
// (shared by the HTTP client backends).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/http_client.h"
#include "platform/http_errors.h"

namespace platform {

class ReadAheadBuffer {
 public:
  size_t Buffered() const { return end_ - start_; }
  bool Full() const { return Buffered() >= kHttpReadAheadBytes; }
  void Clear() { start_ = end_ = 0; }

  // Space for at least size more bytes after the unread ones; Commit says how many were written.
  char* Reserve(size_t size) {
    if (end_ + size > bytes_.size()) {
      // Move the unread rest to the front first; grow only when that is not enough.
      const size_t unread = Buffered();
      if (unread > 0 && start_ > 0) std::memmove(bytes_.data(), bytes_.data() + start_, unread);
      start_ = 0;
      end_ = unread;
      if (end_ + size > bytes_.size()) bytes_.resize(std::max(end_ + size, kHttpReadAheadBytes));
    }
    return bytes_.data() + end_;
  }
  void Commit(size_t size) { end_ += size; }

  void Append(const char* data, size_t size) {
    if (size == 0) return;
    std::memcpy(Reserve(size), data, size);
    Commit(size);
  }

  size_t Take(void* out, size_t size) {
    const size_t taken = std::min(size, Buffered());
    std::memcpy(out, bytes_.data() + start_, taken);
    start_ += taken;
    if (start_ == end_) Clear();
    return taken;
  }

 private:
  std::vector<char> bytes_;
  size_t start_ = 0;
  size_t end_ = 0;
};

// A slow link still reports what it has after this long, without waiting for a full block.
inline constexpr auto kReadAheadWait = std::chrono::milliseconds(250);

// QueryDataAvailable over the buffer: fill(ready) pulls body bytes until ready() holds or no
// more come; outcome() is then success at the end of the body, else the failure.
template <typename Fill, typename Outcome>
ErrorValue QueryBufferedData(ReadAheadBuffer& buffer, Fill fill, Outcome outcome, size_t& available) {
  const auto deadline = std::chrono::steady_clock::now() + kReadAheadWait;
  fill([&buffer, deadline] {
    return buffer.Full() || (buffer.Buffered() > 0 && std::chrono::steady_clock::now() >= deadline);
  });
  available = std::min(buffer.Buffered(), kHttpReadAheadBytes);
  return available > 0 ? ErrorValue{} : outcome();
}

// ReadData over the buffer, with fill and outcome as above; read is 0 only at the end.
template <typename Fill, typename Outcome>
ErrorValue ReadBufferedData(ReadAheadBuffer& buffer, Fill fill, Outcome outcome, void* out, size_t size, size_t& read) {
  read = 0;
  if (size == 0) return {};
  if (buffer.Buffered() == 0) fill([&buffer] { return buffer.Buffered() > 0; });
  if (buffer.Buffered() == 0) return outcome();
  read = buffer.Take(out, size);
  return {};
}

}  // namespace platform
