#include "bridge/worker_thread.h"

#include <system_error>
#include <thread>

bool Workers::Start(std::function<void()> body) const {
  running_->fetch_add(1);
  try {
    std::thread([running = running_, body = std::move(body)]() mutable {
      body();
      body = nullptr;  // release what the body held before the worker stops counting
      running->fetch_sub(1);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    running_->fetch_sub(1);
    return false;
  }
}
