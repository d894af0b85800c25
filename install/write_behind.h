// Writes a stream's chunks on a thread of its own, so that producing the next chunks (inflating
// them) overlaps with writing the ones before.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WriteBehind {
 public:
  // Called on the writer thread with each chunk, in order; false stops the writing.
  using Sink = std::function<bool(const void* data, size_t length)>;

  // The chunks in flight are bounded by kBuffers x kBufferSize.
  static constexpr size_t kBuffers = 4;
  static constexpr size_t kBufferSize = 256 * 1024;

  explicit WriteBehind(Sink sink);
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // Writes what is still queued, then the thread ends.
  ~WriteBehind();

  // False when no thread could be started: the caller writes by itself.
  bool Started() const { return thread_.joinable(); }
  // Copies data to be written (waiting for a free buffer when all are queued); false once a
  // write has failed.
  bool Push(const void* data, size_t length);
  // Waits until every queued chunk is written; true when all of them were.
  bool Finish();

 private:
  struct Buffer {
    std::vector<unsigned char> bytes;
    size_t length = 0;
  };

  void Run();

  Sink sink_;
  std::vector<Buffer> buffers_;  // a ring: queued ones from head_, count_ of them
  size_t head_ = 0;
  size_t count_ = 0;
  bool failed_ = false;
  bool closing_ = false;
  bool writing_ = false;  // the writer holds the head buffer
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable freed_;
  std::thread thread_;
};
