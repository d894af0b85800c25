// Web view layer: the browser control inside the host window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result_codes.h"
#include "platform/host_window.h"

namespace platform {

// One message the page posted, with where it came from so the receiver can judge the sender.
struct WebMessage {
  std::string json;      // the posted value as JSON text (UTF-8)
  std::string origin;    // scheme://host[:port] of the frame that posted it
  bool topFrame = true;  // false for messages from sub-frames
};

// Every call is made on the UI thread.
class WebView {
 public:
  using MessageHandler = std::function<void(const WebMessage& message)>;

  virtual ~WebView() = default;

  virtual void SetSettings(bool contextMenus, bool devTools) = 0;
  // Answers requests for origin (scheme://host, of the environment's page scheme) from the
  // files of folder; documents of that origin, and only those, can post messages.
  virtual bool MapOriginToFolder(const std::string& origin, const std::string& folder) = 0;
  virtual void SetBounds(const Rect& bounds) = 0;
  virtual void SetMessageHandler(MessageHandler handler) = 0;
  // Called each time a document has finished loading in the top frame (a control that loads no
  // documents of its own never calls it).
  virtual void SetLoadHandler(std::function<void()> handler) = 0;
  // Called as the top frame's document changes: kNewDocument once another document has taken
  // its place (before any of its scripts run), kLost when the document can no longer answer
  // (its load failed, or the process that ran it ended). A control that loads no documents of
  // its own never calls it.
  enum class PageState { kNewDocument, kLost };
  virtual void SetPageStateHandler(std::function<void(PageState state)> handler) = 0;
  virtual void ClearCache() = 0;
  virtual void Navigate(const std::string& url) = 0;
  // Runs the script in the page; its value is not read.
  virtual void ExecuteScript(const std::string& script) = 0;
  virtual void OpenDevTools() = 0;
};

// Negative codes are failures, as the control reports them; this one when nothing more precise is known.
inline constexpr int kWebViewFailed = kHresultFail;

using ControllerCompleted = std::function<int(int code, std::unique_ptr<WebView> view)>;

class WebViewEnvironment {
 public:
  virtual ~WebViewEnvironment() = default;
  // Completes later, on the UI thread, through the window's loop.
  virtual int CreateController(HostWindow& window, ControllerCompleted completed) = 0;
};

using EnvironmentCompleted = std::function<int(int code, std::unique_ptr<WebViewEnvironment> environment)>;

}  // namespace platform
