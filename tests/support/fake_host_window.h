// A scripted host window and web view for unit tests: records what the code under test does.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "bridge/action_result.h"
#include "platform/host_window.h"
#include "platform/web_view.h"

// One call to Post or PostDelayed, kept as plain copyable data so that tests can compare it after
// the call.
struct PostedMessage {
  unsigned message = 0;
  std::string script;  // empty when none was posted
  // Tells an empty script from none: posting "" gives true, posting nullptr gives false, and the
  // script field is empty in both cases.
  bool hadScript = false;
  int delayMs = 0;
};

// Records calls and runs nothing: the procedure is stored but never called, so a test must pass
// messages on itself. The mutex covers the posted messages only, which lets workers post while the
// test reads them; the public fields are not locked.
class FakeHostWindow final : public platform::HostWindow {
 public:
  void SetProcedure(Procedure procedure) override { procedure_ = std::move(procedure); }
  bool Post(unsigned message, std::unique_ptr<std::string> script = nullptr) override {
    std::lock_guard lock(mutex_);
    // Copies the text; the posted string itself is freed when this call returns.
    posted_.push_back({message, script ? *script : "", script != nullptr, 0});
    return true;
  }
  bool PostDelayed(unsigned message, int delayMs) override {
    std::lock_guard lock(mutex_);
    posted_.push_back({message, "", false, delayMs});
    return true;
  }
  bool IsVisible() const override { return visible_; }
  void Show() override {
    // Shows are both counted and listed, so a test can check their number or their order relative
    // to hides.
    visible_ = true, ++showCalls_;
    visibilityCalls_.push_back("Show");
  }
  void Hide() override {
    visible_ = false;
    visibilityCalls_.push_back("Hide");
  }
  void Minimize() override { ++minimizeCalls_; }
  platform::Rect ClientRect() const override { return {0, 0, 504, 381}; }
  void Destroy() override { ++destroyCalls_; }
  void Quit(int exitCode) override { quitCode_ = exitCode; }
  // Returns at once with the code of the last Quit, or -1 if there was none.
  int RunLoop() override { return quitCode_; }
  void ShowNotice(const std::string& text) override { notices_.push_back(text); }

  std::vector<PostedMessage> Posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  // The scripts posted so far, in order.
  std::vector<std::string> Scripts() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> scripts;
    for (const auto& posted : posted_) {
      // Delayed messages are recorded without a script, so they never appear here.
      if (posted.message == platform::kMsgExecuteScript && posted.hadScript) scripts.push_back(posted.script);
    }
    return scripts;
  }
  std::vector<PostedMessage> TakePosted() {
    std::lock_guard lock(mutex_);
    // Leaves the list empty, so the next call returns only what was posted in between.
    return std::exchange(posted_, {});
  }

  bool visible_ = true;
  int showCalls_ = 0;
  std::vector<std::string> visibilityCalls_;
  int minimizeCalls_ = 0;
  int destroyCalls_ = 0;
  int quitCode_ = -1;
  std::vector<std::string> notices_;

 private:
  Procedure procedure_;
  std::mutex mutex_;
  std::vector<PostedMessage> posted_;
};

class FakeWebView final : public platform::WebView {
 public:
  void SetSettings(bool contextMenus, bool devTools) override { contextMenus_ = contextMenus, devTools_ = devTools; }
  bool MapOriginToFolder(const std::string& origin, const std::string& folder) override {
    mappedOrigin_ = origin, mappedFolder_ = folder;
    return true;
  }
  void SetBounds(const platform::Rect& bounds) override { bounds_ = bounds; }
  void SetMessageHandler(MessageHandler handler) override { handler_ = std::move(handler); }
  void SetLoadHandler(std::function<void()> handler) override { loadHandler_ = std::move(handler); }
  void SetPageStateHandler(std::function<void(PageState state)> handler) override {
    stateHandler_ = std::move(handler);
  }
  void ClearCache() override { calls_.push_back("ClearCache"); }
  void Navigate(const std::string& url) override { calls_.push_back("Navigate " + url); }
  void ExecuteScript(const std::string& script) override { scripts_.push_back(script); }
  void OpenDevTools() override { ++devToolsOpened_; }

  bool contextMenus_ = true;
  bool devTools_ = true;
  std::string mappedOrigin_;
  std::string mappedFolder_;
  platform::Rect bounds_;
  MessageHandler handler_;
  std::function<void(PageState state)> stateHandler_;
  std::function<void()> loadHandler_;
  std::vector<std::string> calls_;
  std::vector<std::string> scripts_;
  int devToolsOpened_ = 0;
};
