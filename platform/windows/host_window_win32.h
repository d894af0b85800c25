// The host window on Win32: one fixed window of its own class, a posted-message queue that
// carries the host's private messages, and a line of text for when the page cannot be shown.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/desktop.h"
#include "platform/host_window.h"

namespace platform {

// Registered by StartWindowing; tools that look for the program's window use it.
inline constexpr wchar_t kHostWindowClass[] = L"VornhalDownloaderWebView2";
// A caption with a close button: no sizing border, no minimise or maximise box.
inline constexpr DWORD kHostWindowStyle = WS_CAPTION | WS_SYSMENU;
// Icon resources of the program file.
inline constexpr int kLargeIconResource = 107;
inline constexpr int kSmallIconResource = 108;

class Win32HostWindow final : public HostWindow {
 public:
  // Not shown yet; null when the window cannot be made.
  static std::unique_ptr<Win32HostWindow> Create(const WindowLayout& layout);
  ~Win32HostWindow() override;
  Win32HostWindow(const Win32HostWindow&) = delete;
  Win32HostWindow& operator=(const Win32HostWindow&) = delete;

  void SetProcedure(Procedure procedure) override;
  bool Post(unsigned message, std::unique_ptr<std::string> script = nullptr) override;
  bool PostDelayed(unsigned message, int delayMs) override;
  bool IsVisible() const override { return visible_.load(); }
  void Show() override;
  void Hide() override;
  void Minimize() override;
  Rect ClientRect() const override;
  void Destroy() override;
  void Quit(int exitCode) override;
  int RunLoop() override;
  void ShowNotice(const std::string& text) override;

  HWND Handle() const { return hwnd_; }

  // The class's procedure: hands each message to the window object that owns the handle.
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
  };

  Win32HostWindow() = default;
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool OnUiThread() const { return GetCurrentThreadId() == uiThread_; }
  void Deliver(unsigned message, std::unique_ptr<std::string> script);
  void ArmTimer(unsigned message, UINT delayMs);
  void FireTimer(UINT_PTR id);
  void ForgetWindow();

  HWND hwnd_ = nullptr;
  HWND notice_ = nullptr;
  std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter> noticeFont_;
  DWORD uiThread_ = GetCurrentThreadId();
  Procedure procedure_;
  bool shownOnce_ = false;
  int exitCode_ = 0;

  // Scripts travel beside their messages rather than inside them: each posted script message
  // takes the oldest script, so the queue owns every script until it runs, and a message
  // that never arrives (the window went away first) cannot leak one. A script message that
  // some other program posts finds nothing of its own to take.
  std::mutex mutex_;
  std::deque<std::unique_ptr<std::string>> scripts_;
  bool gone_ = false;  // under mutex_: no more posts are taken
  std::atomic<bool> visible_{false};

  // Delayed posts waiting for their timer (UI thread only).
  std::map<UINT_PTR, unsigned> timers_;
  UINT_PTR nextTimer_ = 1;
};

}  // namespace platform
