// Blocks on their way into a file, written on a thread of their own, so the caller receives the
// next blocks while the last ones are written (a write into the page cache costs about as much
// as receiving the bytes). Several blocks may wait, so neither side stops for the other's
// hiccups, and the writing thread is woken only when it sleeps for want of work. Blocks are
// handed over by swapping buffers, never copied; with a digest each written block goes on to
// the digest's thread the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/background_sha256.h"
#include "platform/block_handover.h"

namespace platform {

class BackgroundWriter {
 public:
  // Writes every byte or gives a non-zero code (the caller's kind: an errno, a Windows code).
  using WriteAll = std::function<uint32_t(const char* data, size_t size)>;

  // Blocks that may wait for the writing thread beside the one it writes. A write of 256 KiB
  // into the page cache takes about as long as waking a sleeping thread on a busy machine, so
  // with one block in flight each side kept waiting for the other.
  static constexpr size_t kDefaultSpareBuffers = 7;

  // digest may be null; its BlockBytes() must be blockBytes. Without a thread of its own (none
  // could be started) it writes on the caller's thread.
  BackgroundWriter(WriteAll write, BackgroundSha256* digest, size_t blockBytes,
                   size_t spareBuffers = kDefaultSpareBuffers);
  // Waits for the blocks handed over.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Hands over the first size bytes of block, which comes back as a free buffer of blockBytes
  // (this waits while every buffer is in use). 0, or the code of a block that failed: nothing
  // is handed over then, and no block after a failed one is written.
  uint32_t Submit(std::vector<char>& block, size_t size) { return handover_.Give(block, size); }
  // Waits until every block handed over is in the file; 0 or the code of the one that failed.
  uint32_t Finish() { return handover_.Finish(); }
  // After Finish: forgets a failure and the count, so writing may start over.
  void Restart() { handover_.Restart(); }
  // Bytes in the file as of the last Submit or Finish.
  uint64_t Written() const { return handover_.Done(); }
  // False when no thread could be started: every Submit writes before it returns.
  bool HasThread() const { return handover_.HasThread(); }

 private:
  uint32_t WriteBlock(std::vector<char>& block, size_t size);

  WriteAll write_;
  BackgroundSha256* digest_;
  BlockHandover handover_;  // last: its thread ends before what it writes with goes
};

}  // namespace platform
