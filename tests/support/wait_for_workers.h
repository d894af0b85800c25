// Lets detached workers end before a test looks at what they left (or the process ends, so
// nothing they hold looks leaked).
#pragma once

#include <chrono>
#include <thread>

#include "bridge/worker_thread.h"

inline void WaitForWorkers(const Workers& workers) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (workers.Running() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
