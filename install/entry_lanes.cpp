#include "install/entry_lanes.h"

#include <algorithm>
#include <exception>

namespace {

// A lane's backlog worth waking an idle lane for: below it the owner finishes soon enough, and
// a wake-up per job would cost more than it saves.
constexpr size_t kBacklogToShare = 4;

}  // namespace

EntryLanes::EntryLanes(size_t lanes, size_t smallLanes) : smallLanes_(std::max<size_t>(smallLanes, 1)) {
  // The threads read smallLanes_ and small_ once they are final.
  std::lock_guard lock(mutex_);
  try {
    for (size_t i = 0; i < std::max<size_t>(smallLanes_, 1); ++i) small_.push_back(std::make_unique<SmallLane>());
    for (size_t i = 0; i < lanes; ++i) threads_.emplace_back([this, i] { Run(i); });
  } catch (const std::exception&) {
    // Fewer lanes: the jobs still run, on the threads there are.
  }
  // With fewer threads than small lanes every thread takes every job.
  smallLanes_ = std::min({smallLanes_, std::max<size_t>(threads_.size(), 1), std::max<size_t>(small_.size(), 1)});
  small_.resize(smallLanes_);
}

EntryLanes::~EntryLanes() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  for (const auto& lane : small_) lane->wake.notify_all();
  largeLaneWake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void EntryLanes::Queue(Job job, bool large, size_t lane) {
  if (threads_.empty() || small_.empty()) {
    job(0);
    return;
  }
  std::lock_guard lock(mutex_);
  if (large) {
    large_.push_back(Queued{queuedCount_++, std::move(job)});
    largeLaneWake_.notify_one();
    // Whichever kind of lane is idle takes it; a small lane woken for nothing sleeps again.
    WakeIdleSmallLane();
    return;
  }
  SmallLane& target = *small_[lane % small_.size()];
  target.jobs.push_back(Queued{queuedCount_++, std::move(job)});
  // Only a sleeping lane needs a wake-up: a busy one finds the job when it looks next.
  if (target.sleeping) {
    Wake(target);
  } else if (target.jobs.size() >= kBacklogToShare) {
    WakeIdleSmallLane();
  }
}

void EntryLanes::Wake(SmallLane& lane) {
  // Cleared here, not by the lane once it runs: the next job queued sees a wake-up on its way
  // and wakes another lane for a backlog.
  lane.sleeping = false;
  lane.wake.notify_one();
}

void EntryLanes::WakeIdleSmallLane() {
  for (const auto& small : small_) {
    if (small->sleeping) {
      Wake(*small);
      return;
    }
  }
}

bool EntryLanes::TakeFor(size_t lane, Job& job) {
  std::deque<Queued>* own = lane < small_.size() ? &small_[lane]->jobs : nullptr;
  // The older of the lane's own next job and the next large one.
  if (own && !own->empty() && (large_.empty() || own->front().order < large_.front().order)) {
    job = std::move(own->front().job);
    own->pop_front();
    return true;
  }
  if (!large_.empty()) {
    job = std::move(large_.front().job);
    large_.pop_front();
    return true;
  }
  if (!own) return false;
  // Taken from the far end of the longest backlog: most likely another folder than the one
  // its owner is making files in.
  SmallLane* longest = nullptr;
  for (const auto& small : small_) {
    if (!small->jobs.empty() && (!longest || small->jobs.size() > longest->jobs.size())) longest = small.get();
  }
  if (!longest) return false;
  job = std::move(longest->jobs.back().job);
  longest->jobs.pop_back();
  return true;
}

void EntryLanes::Run(size_t lane) {
  SmallLane* small;
  {
    std::lock_guard lock(mutex_);
    small = lane < small_.size() ? small_[lane].get() : nullptr;
  }
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      while (!TakeFor(lane, job)) {
        if (closing_) return;
        if (small) {
          small->sleeping = true;
          small->wake.wait(lock);
          small->sleeping = false;
        } else {
          largeLaneWake_.wait(lock);
        }
      }
    }
    job(lane);
  }
}
