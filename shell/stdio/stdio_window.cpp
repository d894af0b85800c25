/*
 * Runs a locked task queue in place of a real window. Posted messages become tasks that call the
 * procedure, and RunLoop executes them one at a time, moving delayed tasks over as they fall due.
 * The mutex guards both queues and the end flags, and is released while a task or the procedure
 * runs.
 */
#include "shell/stdio/stdio_window.h"

#include <memory>

void StdioWindow::SetProcedure(Procedure procedure) { procedure_ = std::move(procedure); }

bool StdioWindow::Enqueue(Task task, int delayMs) {
  {
    std::lock_guard lock(mutex_);
    if (destroyed_ || quit_) return false;
    if (delayMs > 0) {
      delayed_.emplace(Clock::now() + std::chrono::milliseconds(delayMs), std::move(task));
    } else {
      ready_.push_back(std::move(task));
    }
  }
  wake_.notify_one();
  return true;
}

bool StdioWindow::Post(unsigned message, std::unique_ptr<std::string> script) {
  // The task owns the script; dropping an unrun task frees it.
  auto shared = std::make_shared<std::unique_ptr<std::string>>(std::move(script));
  return Enqueue([this, message, shared] {
    if (procedure_) procedure_(message, std::move(*shared));
  }, 0);
}

bool StdioWindow::PostDelayed(unsigned message, int delayMs) {
  return Enqueue([this, message] {
    if (procedure_) procedure_(message, nullptr);
  }, delayMs);
}

void StdioWindow::PostTask(Task task, int delayMs) { Enqueue(std::move(task), delayMs); }

void StdioWindow::Destroy() {
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) return;
    destroyed_ = true;
  }
  // Called without the lock, because HostWindowProcedure answers kMsgDestroy with Quit, which
  // takes the mutex.
  if (procedure_) procedure_(platform::kMsgDestroy, nullptr);
}

void StdioWindow::Quit(int exitCode) {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    exitCode_ = exitCode;
  }
  wake_.notify_one();
}

int StdioWindow::RunLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    // Due delayed tasks join the ready queue in due order.
    const auto now = Clock::now();
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      ready_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!ready_.empty()) {
      Task task = std::move(ready_.front());
      ready_.pop_front();
      // A task may post more work, so it runs unlocked; clearing it before relocking frees its
      // captures outside the lock too.
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      continue;
    }
    // Checked only once the ready queue is empty: tasks already due still run after Quit, those
    // due later do not.
    if (quit_) return exitCode_;
    if (delayed_.empty()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, delayed_.begin()->first);
    }
  }
}
