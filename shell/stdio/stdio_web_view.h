// The headless front end's web view: scripts go to standard output, one line each.
#pragma once

#include "platform/web_view.h"

class StdioWebView final : public platform::WebView {
 public:
  void SetSettings(bool, bool) override {}
  bool MapOriginToFolder(const std::string&, const std::string&) override { return true; }
  void SetBounds(const platform::Rect&) override {}
  void SetMessageHandler(MessageHandler handler) override { handler_ = std::move(handler); }
  // There is no document: the page's messages come from standard input.
  void SetLoadHandler(std::function<void()>) override {}
  void SetPageStateHandler(std::function<void(PageState)>) override {}
  void ClearCache() override {}
  void Navigate(const std::string&) override {}
  void ExecuteScript(const std::string& script) override;
  void OpenDevTools() override {}

  // Loop thread: delivers one line of input as a message from the page.
  void Deliver(const std::string& json) const;

 private:
  MessageHandler handler_;
};

class StdioWebViewEnvironment final : public platform::WebViewEnvironment {
 public:
  int CreateController(platform::HostWindow& window, platform::ControllerCompleted completed) override;
};
