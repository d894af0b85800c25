// The web view on WebView2: the loader DLL beside the program, the page folder under a
// virtual host, and navigation rules that keep the view on the page's own origin.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <set>
#include <string>

#include "platform/web_view.h"
#include "platform/windows/com_ptr.h"

namespace platform {

// The loader DLL's file name, looked for beside the program file only.
inline constexpr wchar_t kWebViewLoaderFile[] = L"WebView2Loader.dll";

class Win32HostWindow;

class WebView2PageView final : public WebView {
 public:
  // window: the host window the control lives in, told when the browser is gone.
  WebView2PageView(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> view, Win32HostWindow* window);
  ~WebView2PageView() override;
  WebView2PageView(const WebView2PageView&) = delete;
  WebView2PageView& operator=(const WebView2PageView&) = delete;

  void SetSettings(bool contextMenus, bool devTools) override;
  bool MapOriginToFolder(const std::string& origin, const std::string& folder) override;
  void SetBounds(const Rect& bounds) override;
  void SetMessageHandler(MessageHandler handler) override;
  void SetLoadHandler(std::function<void()> handler) override;
  void SetPageStateHandler(std::function<void(PageState state)> handler) override;
  void ClearCache() override;
  void Navigate(const std::string& url) override;
  void ExecuteScript(const std::string& script) override;
  void OpenDevTools() override;

 private:
  HRESULT OnWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT OnNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT OnNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT OnNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT OnProcessFailed(ICoreWebView2ProcessFailedEventArgs* args);
  bool IsPageDocument(const std::string& uri) const;

  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  Win32HostWindow* window_;            // not owned; outlives the view
  std::set<std::string> pageOrigins_;  // scheme://host of each mapped folder
  std::string lastAddress_;
  ULONGLONG lastRecovery_ = 0;  // GetTickCount64 of the last reload after a crash
  MessageHandler handler_;
  std::function<void()> loadHandler_;
  std::function<void(PageState state)> stateHandler_;
  EventRegistrationToken messageToken_{};
  EventRegistrationToken navigationToken_{};
  EventRegistrationToken frameNavigationToken_{};
  EventRegistrationToken navigationCompletedToken_{};
  EventRegistrationToken contentLoadingToken_{};
  EventRegistrationToken newWindowToken_{};
  EventRegistrationToken processFailedToken_{};
};

class WebView2Environment final : public WebViewEnvironment {
 public:
  explicit WebView2Environment(ComPtr<ICoreWebView2Environment> environment) : environment_(std::move(environment)) {}
  int CreateController(HostWindow& window, ControllerCompleted completed) override;

 private:
  ComPtr<ICoreWebView2Environment> environment_;
};

// The origin (scheme://host[:port], small letters) of an http or https address; empty for
// any other address.
std::string WebOrigin(const std::string& uri);

}  // namespace platform
