#include "install/entry_lanes.h"

#include <algorithm>
#include <exception>

EntryLanes::EntryLanes(size_t lanes, size_t smallLanes) : smallLanes_(std::max<size_t>(smallLanes, 1)) {
  // The threads read smallLanes_ once it is final.
  std::lock_guard lock(mutex_);
  try {
    for (size_t i = 0; i < lanes; ++i) threads_.emplace_back([this, i] { Run(i); });
  } catch (const std::exception&) {
    // Fewer lanes: the jobs still run, on the threads there are.
  }
  // With fewer threads than small lanes every thread takes every job.
  smallLanes_ = std::min(smallLanes_, std::max<size_t>(threads_.size(), 1));
}

EntryLanes::~EntryLanes() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  smallLaneWake_.notify_all();
  largeLaneWake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void EntryLanes::Queue(Job job, bool large) {
  if (threads_.empty()) {
    job(0);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    (large ? large_ : small_).push_back(Queued{queuedCount_++, std::move(job)});
  }
  smallLaneWake_.notify_one();
  // A large job wakes a lane of each kind: whichever is idle takes it, the other sleeps again.
  if (large) largeLaneWake_.notify_one();
}

bool EntryLanes::HasJobFor(bool takesSmall) const { return !large_.empty() || (takesSmall && !small_.empty()); }

EntryLanes::Job EntryLanes::TakeFor(bool takesSmall) {
  const bool fromSmall =
      takesSmall && !small_.empty() && (large_.empty() || small_.front().order < large_.front().order);
  std::deque<Queued>& queue = fromSmall ? small_ : large_;
  Job job = std::move(queue.front().job);
  queue.pop_front();
  return job;
}

void EntryLanes::Run(size_t lane) {
  bool takesSmall;
  {
    std::lock_guard lock(mutex_);
    takesSmall = lane < smallLanes_;
  }
  std::condition_variable& wake = takesSmall ? smallLaneWake_ : largeLaneWake_;
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake.wait(lock, [&] { return closing_ || HasJobFor(takesSmall); });
      if (!HasJobFor(takesSmall)) return;
      job = TakeFor(takesSmall);
    }
    job(lane);
  }
}
