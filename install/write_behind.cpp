/*
 * Hands a stream to a background writer in buffer-sized copies, swapping each filled buffer for a
 * free one.
 */
#include "install/write_behind.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kSinkFailed = 1;
}  // namespace

// One buffer fewer goes to the writer because filling_ is the fourth.
WriteBehind::WriteBehind(Sink sink)
    : writer_([sink = std::move(sink)](const char* data, size_t size) { return sink(data, size) ? 0u : kSinkFailed; },
              nullptr, kBufferSize, kBuffers - 1),
      filling_(kBufferSize) {}

bool WriteBehind::Push(const void* data, size_t length) {
  const auto* next = static_cast<const char*>(data);
  while (length > 0) {
    // 600 KiB is submitted as 256, 256 and 88 KiB.
    const size_t piece = std::min(length, kBufferSize);
    std::memcpy(filling_.data(), next, piece);
    // filling_ comes back as a free buffer.
    if (writer_.Submit(filling_, piece) != 0) return false;
    next += piece;
    length -= piece;
  }
  return true;
}
