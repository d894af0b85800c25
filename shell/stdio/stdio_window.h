// The headless front end's window: a message queue drained by the thread that runs the loop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/host_window.h"

class StdioWindow final : public platform::HostWindow {
 public:
  using Task = std::function<void()>;

  void SetProcedure(Procedure procedure) override;
  bool Post(unsigned message, std::unique_ptr<std::string> script = nullptr) override;
  bool PostDelayed(unsigned message, int delayMs) override;
  bool IsVisible() const override { return visible_.load(); }
  void Show() override { visible_.store(true); }
  void Hide() override { visible_.store(false); }
  void Minimize() override {}
  platform::Rect ClientRect() const override { return {0, 0, 504, 381}; }
  void Destroy() override;
  void Quit(int exitCode) override;
  int RunLoop() override;
  // Its web view always comes up: there is nothing the notice would be for.
  void ShowNotice(const std::string&) override {}

  // Any thread: runs task on the loop's thread, in order with posted messages.
  void PostTask(Task task, int delayMs = 0);

 private:
  using Clock = std::chrono::steady_clock;
  bool Enqueue(Task task, int delayMs);

  Procedure procedure_;
  std::atomic<bool> visible_{true};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> ready_;
  std::multimap<Clock::time_point, Task> delayed_;
  bool destroyed_ = false;
  bool quit_ = false;
  int exitCode_ = 0;
};
