// Host window layer: the one fixed-size window, its posted-message queue and its visibility.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// Window messages the host window carries. The private ones keep their numbers from WM_USER.
inline constexpr unsigned kMsgDestroy = 0x0002;            // the window is being destroyed
inline constexpr unsigned kMsgClose = 0x0010;              // close button, Alt+F4, SIGTERM
inline constexpr unsigned kMsgExecuteScript = 1125;        // carries an owned script
inline constexpr unsigned kMsgCloseAgain = 1126;           // ask the page again
inline constexpr unsigned kMsgHostDestroy = 1127;          // destroy the window now

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class HostWindow {
 public:
  // Runs on the UI thread for every message taken from the queue, in posting order per thread.
  // The script (only for kMsgExecuteScript) belongs to the procedure.
  using Procedure = std::function<void(unsigned message, std::unique_ptr<std::string> script)>;

  virtual ~HostWindow() = default;

  virtual void SetProcedure(Procedure procedure) = 0;

  // Any thread. Queues the message; returns false (and frees the script) when the window is gone.
  virtual bool Post(unsigned message, std::unique_ptr<std::string> script = nullptr) = 0;
  // Any thread. Queues a message without a script once delayMs have passed.
  virtual bool PostDelayed(unsigned message, int delayMs) = 0;

  // Any thread.
  virtual bool IsVisible() const = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Minimize() = 0;

  // UI thread. The area inside the frame, at (0, 0).
  virtual Rect ClientRect() const = 0;

  // UI thread. Destroy delivers kMsgDestroy; Quit ends RunLoop with the code.
  virtual void Destroy() = 0;
  virtual void Quit(int exitCode) = 0;

  // UI thread. Drains the queue until Quit; returns the code given to Quit.
  virtual int RunLoop() = 0;

  // UI thread. A message across the client area, for when the page cannot be shown there.
  virtual void ShowNotice(const std::string& text) = 0;
};

}  // namespace platform
