// Blocks handed from the thread that fills them to a worker thread of their own, by swapping
// buffers, never copying: the caller gives a filled block and gets a spare buffer back, the
// worker does its work on the blocks in order. The worker is woken only when it sleeps for
// want of work, the caller only when it waits for a spare buffer or for the queue to empty.
// The background writer and the background digest hand their blocks over through this.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

class BlockHandover {
 public:
  // The worker's work on one block: 0, or a code that stops it (no later block is worked on).
  // It may swap block for another buffer of the same size (handing it on the same way).
  using Work = std::function<uint32_t(std::vector<char>& block, size_t size)>;

  // spareBuffers of blockBytes each (at least one). Without a thread (none could be started)
  // every Give does the work on the caller's thread.
  BlockHandover(Work work, size_t blockBytes, size_t spareBuffers);
  // Waits for the blocks handed over.
  ~BlockHandover();
  BlockHandover(const BlockHandover&) = delete;
  BlockHandover& operator=(const BlockHandover&) = delete;

  // Hands over the first size bytes of block, which comes back as a spare buffer (this waits
  // while every buffer is in use). 0, or the code of a block that failed: nothing is handed
  // over then.
  uint32_t Give(std::vector<char>& block, size_t size);
  // Waits until every block handed over is done; 0 or the code of the one that failed.
  uint32_t Finish();
  // After Finish: forgets a failure and the count, so work may start over.
  void Restart();
  // Bytes worked on without failure as of the last Give or Finish.
  uint64_t Done() const { return done_; }
  bool HasThread() const { return thread_.joinable(); }

 private:
  void Loop();

  Work work_;
  uint64_t done_ = 0;  // the caller's copy of doneShared_

  std::mutex mutex_;
  std::condition_variable workReady_;   // the worker waits here
  std::condition_variable spareReady_;  // Give and Finish wait here
  std::deque<std::pair<std::vector<char>, size_t>> queued_;
  std::vector<std::vector<char>> spare_;
  uint64_t doneShared_ = 0;
  uint32_t error_ = 0;
  bool busy_ = false;       // a block is being worked on
  bool sleeping_ = false;   // the worker waits for work
  bool finishing_ = false;  // Finish waits for the queue to empty
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform
