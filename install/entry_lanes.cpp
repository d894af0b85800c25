#include "install/entry_lanes.h"

#include <exception>

EntryLanes::EntryLanes(size_t lanes) {
  try {
    for (size_t i = 0; i < lanes; ++i) threads_.emplace_back([this, i] { Run(i); });
  } catch (const std::exception&) {
    // Fewer lanes: the jobs still run, on the threads there are.
  }
}

EntryLanes::~EntryLanes() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void EntryLanes::Queue(Job job) {
  if (threads_.empty()) {
    job(0);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  queued_.notify_one();
}

void EntryLanes::Run(size_t lane) {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job(lane);
  }
}
