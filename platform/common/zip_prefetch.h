// Decodes a reader's entries ahead of their consumer, on threads of their own, so that
// inflating the next entries overlaps with writing the current one. Entry i is decoded by lane
// i % lanes, each lane in index order. The consumer still receives each entry's chunks in order
// through its own callback, and the entry's result (CRC-32, size, method) at its end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/zip_reader.h"

namespace platform {

class EntryPrefetcher {
 public:
  // Called by several lanes at once, each with its own lane number.
  using Decode = std::function<ZipExtractStatus(size_t lane, uint64_t index, const ZipWriteCallback& sink)>;

  // Each lane's fixed pool of piece buffers bounds the memory held ahead.
  static constexpr size_t kPieceSize = 256 * 1024;
  static constexpr size_t kPieceBuffers = 32;
  // A lane that ran out of buffers sleeps until this many are back, so that a consumer slower
  // than it does not pay a wake-up for every piece.
  static constexpr size_t kRefillBuffers = 8;
  // End marks need no buffer; this bounds them for archives of many empty entries.
  static constexpr size_t kMaxQueuedPieces = 1024;

  EntryPrefetcher(Decode decode, uint64_t count, size_t lanes);
  EntryPrefetcher(const EntryPrefetcher&) = delete;
  EntryPrefetcher& operator=(const EntryPrefetcher&) = delete;
  ~EntryPrefetcher();

  // False when no thread could be started; the caller then decodes by itself.
  bool Begin();
  // Entries are asked for in increasing index order; entries never asked for are dropped.
  // False when index cannot come from a lane (asked for out of order): decode it directly.
  bool Extract(uint64_t index, const ZipWriteCallback& write, ZipExtractStatus& status);

 private:
  struct Piece {
    uint64_t index = 0;
    std::vector<uint8_t> data;
    bool last = false;
    ZipExtractStatus status = ZipExtractStatus::kOk;
  };

  struct Lane {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable pieceQueued;
    std::condition_variable roomMade;
    std::deque<Piece> queue;
    std::vector<std::vector<uint8_t>> spare;
    // Pieces queued, and the lane has queued its last piece: also read without the lock by a
    // consumer that spins briefly before it sleeps.
    std::atomic<size_t> queued{0};
    std::atomic<bool> finished{false};
    bool starved = false;   // the lane waits for buffers ...
    uint64_t starvedIndex = 0;  // ... to queue a piece of this entry
  };

  void Produce(size_t laneNumber);
  // Producer side: queue one chunk of an entry; false when the entry is no longer wanted.
  bool PushData(Lane& lane, uint64_t index, const uint8_t* data, size_t length);
  bool PushEnd(Lane& lane, uint64_t index, ZipExtractStatus status);
  bool Unwanted(uint64_t index) const;
  // Wakes the lanes that wait to queue a piece the consumer no longer wants (every lane
  // when stopping); others sleep on, so the consumer pays no wake-up per entry.
  void WakeLanes(bool all);
  // Consumer: a short spin for the lane's next piece, cheaper than a sleep and a wake-up for
  // the small entries that follow each other quickly.
  static void AwaitBriefly(const Lane& lane);

  Decode decode_;
  const uint64_t count_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::atomic<bool> stop_{false};
  // The consumer's current entry, and one it has given up on.
  std::atomic<uint64_t> wanted_{0};
  std::atomic<uint64_t> abandoned_{UINT64_MAX};
  uint64_t lastAsked_ = 0;
  bool asked_ = false;
};

}  // namespace platform
