// The web view on WebKitGTK: the page folder under a scheme of the program's own, the bridge
// scripts, and a navigation policy that keeps the view on the page's origin.
#pragma once

#include <webkit2/webkit2.h>

#include <set>
#include <string>

#include "platform/web_view.h"

namespace platform {

class WebKitPageView final : public WebView {
 public:
  // Takes a reference to view and to its user content manager. pageScheme: lower case, the
  // one its environment was created with.
  WebKitPageView(WebKitWebView* view, std::string pageScheme);
  ~WebKitPageView() override;
  WebKitPageView(const WebKitPageView&) = delete;
  WebKitPageView& operator=(const WebKitPageView&) = delete;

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
  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
  static void OnWidgetDestroyed(GtkWidget*, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean OnRecoveryDue(gpointer self);

  void Recover();

  bool Alive() const { return view_ != nullptr && !destroyed_; }

  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  const std::string pageScheme_;
  bool destroyed_ = false;
  bool contextMenus_ = false;
  std::string lastAddress_;
  gint64 lastRecovery_ = 0;  // monotonic microseconds
  guint recoverySource_ = 0;  // a recovery waiting for its interval to pass
  MessageHandler handler_;
  std::function<void()> loadHandler_;
  std::function<void(PageState state)> stateHandler_;
  void ReportState(PageState state);
  gulong messageSignal_ = 0;
  std::set<std::string> relayedOrigins_;  // mapped origins whose documents get the relay
};

class WebKitEnvironment final : public WebViewEnvironment {
 public:
  WebKitEnvironment(WebKitWebContext* context, std::string pageScheme)
      : context_(context), pageScheme_(std::move(pageScheme)) {}
  int CreateController(HostWindow& window, ControllerCompleted completed) override;

 private:
  WebKitWebContext* context_;  // the process's default context, never freed
  std::string pageScheme_;     // lower case
};

}  // namespace platform
