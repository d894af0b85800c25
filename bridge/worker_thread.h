// Long actions run on detached worker threads; the count lets a front end wait for them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

// The workers one host started. Copies share the count, and a worker keeps its share alive,
// so a worker may outlive every copy.
class Workers {
 public:
  // Starts body on a detached thread; false when no thread could be created.
  bool Start(std::function<void()> body) const;
  // Workers whose body has not returned yet. Everything a worker posted is queued before it
  // stops counting.
  int Running() const { return running_->load(); }

 private:
  std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
};
