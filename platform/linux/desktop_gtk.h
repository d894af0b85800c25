// The host window on GTK 3: a fixed window with a client-side title bar and a posted-message
// queue drained on the GTK main loop.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/desktop.h"
#include "platform/host_window.h"

namespace platform {

// Any thread: runs task on the GTK main loop, on a later turn even when called from the UI thread.
void RunOnMainLoop(std::function<void()> task);

class GtkHostWindow final : public HostWindow {
 public:
  explicit GtkHostWindow(const WindowLayout& layout);
  ~GtkHostWindow() override;

  void SetProcedure(Procedure procedure) override;
  bool Post(unsigned message, std::unique_ptr<std::string> script = nullptr) override;
  bool PostDelayed(unsigned message, int delayMs) override;
  bool IsVisible() const override { return visible_.load(); }
  void Show() override;
  void Hide() override;
  void Minimize() override;
  Rect ClientRect() const override { return client_; }
  void Destroy() override;
  void Quit(int exitCode) override;
  int RunLoop() override;
  // The web view is built into the program and fails to come up only when this window is
  // already gone, so there is no frame left to show a notice in.
  void ShowNotice(const std::string& /*text*/) override {}

  // UI thread: places the control inside the frame; false when the window is gone.
  bool SetContent(GtkWidget* content);
  // The title bar is the whole frame.
  FrameExtent Frame() const { return {0, titleBarHeight_}; }
  void MoveTo(int x, int y);
  GtkWidget* Widget() const { return window_; }

 private:
  struct Queued {
    unsigned message;
    std::unique_ptr<std::string> script;
  };

  static gboolean OnDrain(gpointer self);
  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);
  static gboolean OnTerminateSignal(gpointer self);

  void Drain();
  void CloseRequest();
  // Runs task on the UI thread: at once when called there, else queued to the main loop.
  void OnUiThread(std::function<void()> task);
  void ShowNow();
  void HideNow();

  GtkWidget* window_ = nullptr;
  GtkWidget* frame_ = nullptr;  // the client area
  GMainLoop* loop_ = nullptr;
  Rect client_;
  int titleBarHeight_ = 0;
  int x_ = 0;
  int y_ = 0;
  Procedure procedure_;
  std::thread::id uiThread_ = std::this_thread::get_id();
  guint terminateSource_ = 0;

  std::mutex mutex_;
  std::deque<Queued> queue_;
  bool drainScheduled_ = false;

  std::atomic<bool> visible_{false};
  std::atomic<bool> destroyed_{false};
  bool quit_ = false;
  int exitCode_ = 0;
};

}  // namespace platform
