// Threads that run an extraction's entry jobs in the order they were queued, several at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class EntryLanes {
 public:
  // Each job learns the number of the lane that runs it (below the number of lanes).
  using Job = std::function<void(size_t lane)>;

  // Starts up to lanes threads; where none can be started, jobs run on the queueing thread.
  explicit EntryLanes(size_t lanes);
  EntryLanes(const EntryLanes&) = delete;
  EntryLanes& operator=(const EntryLanes&) = delete;
  // Jobs still queued run first; then the threads end.
  ~EntryLanes();

  void Queue(Job job);

 private:
  void Run(size_t lane);

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Job> jobs_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};
