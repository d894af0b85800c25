// Work for the thread that created the environment, run from that thread's message loop (a
// message-only window of its own), as the real runtime delivers its completions and events.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace test_runtime {

class UiQueue {
 public:
  // On the thread the work must run on. Never destroyed (detached threads may post late).
  static UiQueue* Create();

  // Any thread. Runs later, after what was posted before; false when the window is gone.
  bool Post(std::function<void()> work);
  DWORD Thread() const { return thread_; }

 private:
  UiQueue() = default;
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void RunOne();

  HWND window_ = nullptr;
  DWORD thread_ = 0;
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
};

}  // namespace test_runtime
