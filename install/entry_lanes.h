// Threads that run an extraction's entry jobs in the order they were queued, several at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class EntryLanes {
 public:
  // Each job learns the number of the lane that runs it (below the number of lanes).
  using Job = std::function<void(size_t lane)>;

  // Starts up to lanes threads; the first smallLanes of them (at least one) take every job,
  // the others only large ones. Where no thread can be started, jobs run on the queueing thread.
  EntryLanes(size_t lanes, size_t smallLanes);
  EntryLanes(const EntryLanes&) = delete;
  EntryLanes& operator=(const EntryLanes&) = delete;
  // Jobs still queued run first; then the threads end.
  ~EntryLanes();

  // A large job may run on any lane; the others only on the first smallLanes.
  void Queue(Job job, bool large);

 private:
  struct Queued {
    uint64_t order;
    Job job;
  };

  void Run(size_t lane);
  // Under mutex_: whether the lane has a job to take, and the oldest one it may take.
  bool HasJobFor(bool takesSmall) const;
  Job TakeFor(bool takesSmall);

  std::mutex mutex_;
  std::condition_variable smallLaneWake_;
  std::condition_variable largeLaneWake_;
  std::deque<Queued> small_;
  std::deque<Queued> large_;
  uint64_t queuedCount_ = 0;
  bool closing_ = false;
  size_t smallLanes_ = 1;
  std::vector<std::thread> threads_;
};
