/*
 * Runs work on the thread that created the queue. Post stores the work and posts a message to a
 * message-only window; when that thread's loop dispatches it, Procedure finds the queue through
 * the window's user data and RunOne takes the oldest entry. Nothing runs unless that thread pumps
 * messages.
 */
#include "ui_queue.h"

namespace test_runtime {

namespace {

constexpr UINT kMsgRun = WM_APP + 7;
constexpr wchar_t kClassName[] = L"VrhTestWebView2Queue";

}  // namespace

UiQueue* UiQueue::Create() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &UiQueue::Procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);
  auto* queue = new UiQueue();
  queue->thread_ = GetCurrentThreadId();
  queue->window_ =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!queue->window_) {
    delete queue;
    return nullptr;
  }
  SetWindowLongPtrW(queue->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue));
  return queue;
}

bool UiQueue::Post(std::function<void()> work) {
  // Held until the message is posted, so that after a failure pop_back removes this work and not
  // another thread's.
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
  if (PostMessageW(window_, kMsgRun, 0, 0)) return true;
  work_.pop_back();
  return false;
}

void UiQueue::RunOne() {
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    if (work_.empty()) return;
    work = std::move(work_.front());
    work_.pop_front();
  }
  // Runs outside the lock, because the work may itself call Post, which takes the same mutex.
  work();
}

LRESULT CALLBACK UiQueue::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgRun) {
    if (auto* queue = reinterpret_cast<UiQueue*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) queue->RunOne();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace test_runtime
