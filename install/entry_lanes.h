// Threads that run an extraction's entry jobs, several at once: small jobs on the lane the
// caller names (so the files of one folder are made by one thread), large ones on any lane.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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

  // The lanes that take small jobs (at least one).
  size_t SmallLanes() const { return smallLanes_; }
  // A large job may run on any lane. A small one waits for small lane lane % SmallLanes(),
  // which runs its jobs in the order queued; a small lane with nothing of its own to do takes
  // the newest small job of the lane with the most waiting, so no lane idles while another has
  // a backlog.
  void Queue(Job job, bool large, size_t lane = 0);

 private:
  struct Queued {
    uint64_t order;
    Job job;
  };
  struct SmallLane {
    std::deque<Queued> jobs;
    std::condition_variable wake;
    bool sleeping = false;
  };

  void Run(size_t lane);
  // Under mutex_: the job the lane runs next, if any.
  bool TakeFor(size_t lane, Job& job);
  // Under mutex_: wakes the lane, or a sleeping small lane (to take over part of a backlog).
  static void Wake(SmallLane& lane);
  void WakeIdleSmallLane();

  std::mutex mutex_;
  std::condition_variable largeLaneWake_;
  std::vector<std::unique_ptr<SmallLane>> small_;
  std::deque<Queued> large_;
  uint64_t queuedCount_ = 0;
  bool closing_ = false;
  size_t smallLanes_ = 1;
  std::vector<std::thread> threads_;
};
