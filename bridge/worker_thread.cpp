/*
 * Runs a body on a detached thread and keeps an atomic count of the workers still busy.
 */
#include "bridge/worker_thread.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace {
std::atomic<int> g_runningWorkers{0};
}

bool StartDetachedWorker(std::function<void()> body) {
  // Counted before the thread exists, so RunningWorkers cannot miss a worker that was just
  // started; a failed start takes it back.
  g_runningWorkers.fetch_add(1);
  try {
    std::thread([body = std::move(body)]() mutable {
      body();
      body = nullptr;  // release what the body held before the worker stops counting
      g_runningWorkers.fetch_sub(1);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    g_runningWorkers.fetch_sub(1);
    return false;
  }
}

int RunningWorkers() { return g_runningWorkers.load(); }
