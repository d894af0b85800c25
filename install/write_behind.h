// Writes a stream's chunks on a thread of its own, so that producing the next chunks (inflating
// them) overlaps with writing the ones before. The chunks are copied, since the inflater reuses
// its output buffer; the thread and the hand-over are the download's block writer.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "base/block_size.h"
#include "platform/background_writer.h"

class WriteBehind {
 public:
  // Called on the writer thread with each chunk, in order; false stops the writing.
  using Sink = std::function<bool(const void* data, size_t length)>;

  // The chunks in flight are bounded by kBuffers x kBufferSize.
  static constexpr size_t kBuffers = 4;
  static constexpr size_t kBufferSize = kDataBlockBytes;

  explicit WriteBehind(Sink sink);
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // False when no thread could be started: the caller writes by itself.
  bool Started() const { return writer_.HasThread(); }
  // Copies data to be written (waiting for a free buffer when all are queued); false once a
  // write has failed.
  bool Push(const void* data, size_t length);
  // Waits until every queued chunk is written; true when all of them were.
  bool Finish() { return writer_.Finish() == 0; }

 private:
  // The one the writer holds, the ones queued, and the one being filled.
  platform::BackgroundWriter writer_;
  std::vector<char> filling_;
};
