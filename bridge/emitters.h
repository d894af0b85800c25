// The page's two answers, which any thread may send: each posts one script to the main window.
#pragma once

#include <functional>

#include "bridge/action_result.h"

namespace platform {
class HostWindow;
}

// A copy per user is cheap. The main window is never freed while the process runs (detached
// workers may still post to it as it ends); answers sent before there is one are dropped.
class PageEmitters {
 public:
  // showsWindow false: the window stays hidden whatever is answered (an unattended run).
  explicit PageEmitters(platform::HostWindow* mainWindow = nullptr, bool showsWindow = true)
      : mainWindow_(mainWindow), showsWindow_(showsWindow) {}

  void Progress(const ActionResult& record) const;
  // Shows a hidden main window first (the installer launch hides it), unless told not to.
  void Complete(const ActionResult& record) const;

 private:
  platform::HostWindow* mainWindow_;
  bool showsWindow_;
};

// How engines receive the emitters: a progress sink and a completion sink.
using ResultSink = std::function<void(const ActionResult&)>;
