#include "platform/common/zip_prefetch.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace platform {

EntryPrefetcher::EntryPrefetcher(Decode decode, uint64_t count, size_t lanes)
    : decode_(std::move(decode)), count_(count) {
  for (size_t i = 0; i < std::max<size_t>(lanes, 1); ++i) lanes_.push_back(std::make_unique<Lane>());
}

EntryPrefetcher::~EntryPrefetcher() {
  stop_.store(true);
  WakeLanes(true);
  for (auto& lane : lanes_) {
    if (lane->thread.joinable()) lane->thread.join();
  }
}

bool EntryPrefetcher::Begin() {
  try {
    for (auto& lane : lanes_) {
      lane->spare.resize(kPieceBuffers);
      for (std::vector<uint8_t>& buffer : lane->spare) buffer.reserve(kPieceSize);
    }
    for (size_t i = 0; i < lanes_.size(); ++i) lanes_[i]->thread = std::thread([this, i] { Produce(i); });
    return true;
  } catch (const std::exception&) {
    stop_.store(true);  // lanes already started end at once; the destructor joins them
    WakeLanes(true);
    return false;
  }
}

void EntryPrefetcher::WakeLanes(bool all) {
  for (auto& lane : lanes_) {
    bool wake;
    {
      // Under the lane's lock: a lane between its test and its wait sees the change.
      std::lock_guard lock(lane->mutex);
      wake = all || (lane->starved && lane->starvedIndex != UINT64_MAX && Unwanted(lane->starvedIndex));
    }
    if (wake) lane->roomMade.notify_all();
  }
}

bool EntryPrefetcher::Unwanted(uint64_t index) const {
  return stop_.load(std::memory_order_relaxed) || index < wanted_.load(std::memory_order_relaxed) ||
         index == abandoned_.load(std::memory_order_relaxed);
}

bool EntryPrefetcher::PushData(Lane& lane, uint64_t index, const uint8_t* data, size_t length) {
  while (length > 0) {
    std::vector<uint8_t> buffer;
    {
      std::unique_lock lock(lane.mutex);
      if (lane.spare.empty() || lane.queue.size() >= kMaxQueuedPieces) {
        lane.starved = true;
        lane.starvedIndex = index;
        lane.roomMade.wait(lock, [&] {
          return Unwanted(index) || (lane.spare.size() >= kRefillBuffers && lane.queue.size() < kMaxQueuedPieces);
        });
        lane.starved = false;
      }
      if (Unwanted(index)) return false;
      buffer = std::move(lane.spare.back());
      lane.spare.pop_back();
    }
    const size_t n = std::min(length, kPieceSize);
    buffer.assign(data, data + n);  // within the reserved capacity
    {
      std::lock_guard lock(lane.mutex);
      lane.queue.push_back(Piece{index, std::move(buffer), false, ZipExtractStatus::kOk});
      lane.queued.store(lane.queue.size(), std::memory_order_release);
    }
    lane.pieceQueued.notify_one();
    data += n;
    length -= n;
  }
  return true;
}

bool EntryPrefetcher::PushEnd(Lane& lane, uint64_t index, ZipExtractStatus status) {
  {
    std::unique_lock lock(lane.mutex);
    if (lane.queue.size() >= kMaxQueuedPieces) {
      lane.starved = true;
      lane.starvedIndex = UINT64_MAX;  // an end mark is always queued
      lane.roomMade.wait(lock, [&] { return stop_.load() || lane.queue.size() < kMaxQueuedPieces; });
      lane.starved = false;
    }
    if (stop_.load()) return false;
    lane.queue.push_back(Piece{index, {}, true, status});
    lane.queued.store(lane.queue.size(), std::memory_order_release);
  }
  lane.pieceQueued.notify_one();
  return true;
}

void EntryPrefetcher::Produce(size_t laneNumber) {
  Lane& lane = *lanes_[laneNumber];
  for (uint64_t index = laneNumber; index < count_ && !stop_.load(); index += lanes_.size()) {
    if (index < wanted_.load()) continue;  // the consumer has moved past it
    const ZipWriteCallback sink = [this, &lane, index](const void* data, size_t length) -> size_t {
      return PushData(lane, index, static_cast<const uint8_t*>(data), length) ? length : 0;
    };
    if (!PushEnd(lane, index, decode_(laneNumber, index, sink))) break;
  }
  {
    std::lock_guard lock(lane.mutex);
    lane.finished.store(true, std::memory_order_release);
  }
  lane.pieceQueued.notify_one();
}

void EntryPrefetcher::AwaitBriefly(const Lane& lane) {
  constexpr auto kSpin = std::chrono::microseconds(50);
  const auto until = std::chrono::steady_clock::now() + kSpin;
  while (lane.queued.load(std::memory_order_acquire) == 0 && !lane.finished.load(std::memory_order_acquire)) {
    for (int i = 0; i < 64; ++i) std::this_thread::yield();
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

bool EntryPrefetcher::Extract(uint64_t index, const ZipWriteCallback& write, ZipExtractStatus& status) {
  if (index >= count_ || (asked_ && index <= lastAsked_)) return false;
  asked_ = true;
  lastAsked_ = index;
  wanted_.store(index);
  WakeLanes(false);  // a lane waiting to queue an earlier entry may drop it now

  Lane& lane = *lanes_[index % lanes_.size()];
  bool refused = false;
  while (true) {
    Piece piece;
    AwaitBriefly(lane);
    {
      std::unique_lock lock(lane.mutex);
      lane.pieceQueued.wait(lock, [&] { return !lane.queue.empty() || lane.finished.load(); });
      if (lane.queue.empty() || lane.queue.front().index > index) return false;  // not in index order
      piece = std::move(lane.queue.front());
      lane.queue.pop_front();
      lane.queued.store(lane.queue.size(), std::memory_order_release);
    }
    if (!piece.last && !refused && piece.index == index &&
        write(piece.data.data(), piece.data.size()) != piece.data.size()) {
      refused = true;
      abandoned_.store(index);
      WakeLanes(false);
    }
    bool wake = false;
    {
      std::lock_guard lock(lane.mutex);
      if (!piece.last) lane.spare.push_back(std::move(piece.data));
      wake = lane.starved && lane.spare.size() >= kRefillBuffers;
    }
    if (wake) lane.roomMade.notify_one();
    if (piece.last && piece.index == index) {
      status = refused ? ZipExtractStatus::kWriteRefused : piece.status;
      return true;
    }
  }
}

}  // namespace platform
