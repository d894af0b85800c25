#include "platform/linux/web_view_webkit.h"

#include <map>
#include <string>

#include "base/text.h"
#include "platform/linux/desktop_gtk.h"
#include "platform/linux/web_view_webkit_scripts.h"
#include "platform/page_files.h"
#include "platform/web_view_loader.h"

namespace platform {

namespace {

constexpr char kApplicationName[] = "product-downloader";
// A page whose process died comes back at most this often, so a page that keeps crashing
// its process does not keep the machine busy.
constexpr gint64 kRecoveryIntervalUs = 5 * G_USEC_PER_SEC;

bool g_automationAllowed = false;
// The latest view placed in a window while automation was allowed. An automation session that asks
// for a view is given this one.
WebKitWebView* g_automationView = nullptr;

// Page hosts of the program's scheme and the folders they are answered from (UI thread only).
std::map<std::string, std::string>& PageFolders() {
  // Allocated once and not freed, so no destructor runs at exit under code that still uses the
  // map.
  static auto* folders = new std::map<std::string, std::string>();
  return *folders;
}

// As SplitUri fills it, scheme and host are lower case, a missing part is empty, and port -1 means
// the address names none.
struct UriParts {
  std::string scheme;
  std::string host;
  int port = -1;
  std::string path;  // percent-encoded
};

bool SplitUri(const char* uri, UriParts& parts) {
  if (!uri) return false;
  // The encoded flag keeps escapes in the path, so a "%2F" has not yet become a slash when the
  // path reaches ResolvePageFile.
  GUri* parsed = g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (!parsed) return false;
  parts.scheme = ToLowerAscii(g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "");
  parts.host = ToLowerAscii(g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "");
  parts.port = g_uri_get_port(parsed);
  parts.path = g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "";
  g_uri_unref(parsed);
  return true;
}

// pageScheme: lower case, as the environment was created with.
bool IsPageUri(const char* uri, const std::string& pageScheme) {
  UriParts parts;
  if (!SplitUri(uri, parts)) return false;
  return !pageScheme.empty() && parts.scheme == pageScheme && parts.port < 0 && PageFolders().count(parts.host) > 0;
}

// The page's own files, documents that take their origin from the frame that made them, and
// blobs the page created.
bool IsPageDocument(const char* uri, const std::string& pageScheme) {
  if (!uri) return false;
  const std::string text = uri;
  if (text == "about:blank" || text == "about:srcdoc") return true;
  if (text.rfind("blob:", 0) == 0) return IsPageUri(text.c_str() + 5, pageScheme);
  return IsPageUri(uri, pageScheme);
}

// Limits what may be handed to the desktop's launcher: "file:" and "mailto:" addresses fail the
// scheme test.
bool IsWebLink(const char* uri) {
  UriParts parts;
  return SplitUri(uri, parts) && (parts.scheme == "http" || parts.scheme == "https") && !parts.host.empty();
}

void OpenInBrowser(const char* uri) {
  // The user's browser shows web links; a failure (no browser configured) changes nothing here.
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) g_clear_error(&error);
}

// A scheme request stays pending until it is finished, so refused requests need an answer as well;
// this one has an empty body of length 0.
void FinishWithStatus(WebKitURISchemeRequest* request, int status, const char* reason) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

// Answers a request of the program's scheme from the mapped folder.
void OnPageRequest(WebKitURISchemeRequest* request, gpointer) {
  UriParts parts;
  if (!SplitUri(webkit_uri_scheme_request_get_uri(request), parts) || parts.port >= 0) {
    FinishWithStatus(request, 400, "Bad Request");
    return;
  }
  const auto folder = PageFolders().find(parts.host);
  if (folder == PageFolders().end()) {
    FinishWithStatus(request, 404, "Not Found");
    return;
  }
  // A path that resolves to no file and a file that cannot be read both end as 404, so the page
  // cannot tell them apart.
  const auto file = ResolvePageFile(folder->second, parts.path);
  gchar* contents = nullptr;
  gsize length = 0;
  if (!file || !g_file_get_contents(file->c_str(), &contents, &length, nullptr)) {
    FinishWithStatus(request, 404, "Not Found");
    return;
  }
  // The bytes take over contents, so it must not be freed here. The stream then holds the bytes
  // and the response holds the stream; the unrefs at the end drop only this function's own
  // references.
  GBytes* bytes = g_bytes_new_take(contents, length);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  const std::string contentType = PageContentType(*file);
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  // A cached copy must be checked again before reuse, so a changed file is not hidden by an older
  // one.
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

WebKitWebView* OnAutomationCreateWebView(WebKitAutomationSession*, gpointer) { return g_automationView; }

// Tells the automation client the program's name and version, then arranges for the session's
// request for a view to be met by the existing one.
void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kApplicationName);
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnAutomationCreateWebView), nullptr);
}

// The process's one context, with pageScheme registered the first time (UI thread); null when
// asked for with another scheme, which WebKit would never serve.
WebKitWebContext* PageContext(const std::string& pageScheme) {
  static const std::string registered = pageScheme;
  if (registered.empty() || pageScheme != registered) return nullptr;
  static WebKitWebContext* context = [] {
    WebKitWebContext* created = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(created, registered.c_str(), OnPageRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(created);
    webkit_security_manager_register_uri_scheme_as_secure(security, registered.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, registered.c_str());
    if (g_automationAllowed) {
      webkit_web_context_set_automation_allowed(created, TRUE);
      g_signal_connect(created, "automation-started", G_CALLBACK(OnAutomationStarted), nullptr);
    }
    return created;
  }();
  return context;
}

// Gives an empty string unless the property really is a string. Without the type check,
// jsc_value_to_string would turn a missing property into the text "undefined".
std::string StringProperty(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    gchar* raw = jsc_value_to_string(value);
    text = raw ? raw : "";
    g_free(raw);
  }
  if (value) g_object_unref(value);
  return text;
}

// Only a real boolean true counts; a number 1 or the text "true" gives false.
bool BoolProperty(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  const bool result = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  return result;
}

// The shim runs at document start, so window.chrome.webview exists before the page's own scripts.
// It has no allow list and reaches every frame, but its events go nowhere in a document without
// the relay. The caller owns the returned reference.
WebKitUserContentManager* NewBridgeContent() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* shim = webkit_user_script_new(bridge_scripts::kPageShim, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, shim);
  webkit_user_script_unref(shim);
  return content;
}

// Only documents of a mapped origin get the relay; other frames cannot reach the handler. A
// script added now is injected into the documents loaded from now on.
void AddRelayFor(WebKitUserContentManager* content, const std::string& origin) {
  const std::string pattern = origin + "/*";
  const gchar* const allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(bridge_scripts::kRelay, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_scripts::kWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content, relay);
  webkit_user_script_unref(relay);
}

}  // namespace

void AllowWebViewAutomation(bool allowed) { g_automationAllowed = allowed; }

// Has to be called before WebKit starts and before other threads run, since g_unsetenv must not
// race with readers of the environment.
void CloseWebViewInspectorServers() {
  // WebKit reads these when it starts (the web processes inherit them too).
  for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) g_unsetenv(name);
}

int CreateWebViewEnvironment(const std::string& pageScheme, EnvironmentCompleted completed) {
  // The scheme is registered once, with the process's one context.
  const std::string scheme = ToLowerAscii(pageScheme);
  WebKitWebContext* context = PageContext(scheme);
  if (!context) return kWebViewFailed;
  RunOnMainLoop([context, scheme, completed = std::move(completed)] {
    completed(0, std::make_unique<WebKitEnvironment>(context, scheme));
  });
  return 0;
}

int WebKitEnvironment::CreateController(HostWindow& window, ControllerCompleted completed) {
  auto* frame = dynamic_cast<GtkHostWindow*>(&window);
  if (!frame) return kWebViewFailed;
  WebKitWebContext* context = context_;
  RunOnMainLoop([frame, context, scheme = pageScheme_, completed = std::move(completed)] {
    WebKitUserContentManager* content = NewBridgeContent();
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                content, "is-controlled-by-automation",
                                                g_automationAllowed ? TRUE : FALSE, nullptr));
    g_object_ref_sink(widget);
    g_object_unref(content);
    WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
    std::unique_ptr<WebView> host;
    if (frame->SetContent(widget)) {
      host = std::make_unique<WebKitPageView>(view, scheme);
      if (g_automationAllowed) g_automationView = view;
    }
    g_object_unref(widget);
    const int code = host ? 0 : kWebViewFailed;
    completed(code, std::move(host));
  });
  return 0;
}

WebKitPageView::WebKitPageView(WebKitWebView* view, std::string pageScheme)
    : view_(view), content_(webkit_web_view_get_user_content_manager(view)), pageScheme_(std::move(pageScheme)) {
  g_object_ref(view_);
  g_object_ref(content_);
  messageSignal_ = g_signal_connect(content_, (std::string("script-message-received::") + bridge_scripts::kHandler).c_str(),
                                    G_CALLBACK(OnScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content_, bridge_scripts::kHandler,
                                                                       bridge_scripts::kWorld);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(OnWidgetDestroyed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
}

WebKitPageView::~WebKitPageView() {
  // The timer goes first, because OnRecoveryDue would otherwise run on a deleted object. The
  // signals are disconnected while the references still keep both objects valid.
  if (recoverySource_) g_source_remove(recoverySource_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(content_);
  g_object_unref(view_);
}

// GTK can destroy the widget while this object still holds a reference. The memory stays valid,
// but Alive turns false and later calls leave the view alone.
void WebKitPageView::OnWidgetDestroyed(GtkWidget*, gpointer self) { static_cast<WebKitPageView*>(self)->destroyed_ = true; }

void WebKitPageView::SetSettings(bool contextMenus, bool devTools) {
  // OnContextMenu reads the flag each time a menu is about to open, so a change applies at once.
  contextMenus_ = contextMenus;
  if (!Alive()) return;
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, devTools ? TRUE : FALSE);
}

bool WebKitPageView::MapOriginToFolder(const std::string& origin, const std::string& folder) {
  UriParts parts;
  if (!SplitUri(origin.c_str(), parts) || pageScheme_.empty() || parts.scheme != pageScheme_ || parts.host.empty() ||
      parts.port >= 0) {
    return false;
  }
  PageFolders()[parts.host] = folder;
  const std::string pageOrigin = parts.scheme + "://" + parts.host;
  if (relayedOrigins_.insert(pageOrigin).second) AddRelayFor(content_, pageOrigin);
  return true;
}

void WebKitPageView::SetBounds(const Rect& bounds) {
  if (Alive()) gtk_widget_set_size_request(GTK_WIDGET(view_), bounds.width, bounds.height);
}

void WebKitPageView::SetMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }

void WebKitPageView::SetLoadHandler(std::function<void()> handler) { loadHandler_ = std::move(handler); }

void WebKitPageView::SetPageStateHandler(std::function<void(PageState state)> handler) {
  stateHandler_ = std::move(handler);
}

void WebKitPageView::ReportState(PageState state) {
  if (stateHandler_ && !destroyed_) stateHandler_(state);
}

void WebKitPageView::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* page = static_cast<WebKitPageView*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) page->ReportState(PageState::kNewDocument);
  if (event == WEBKIT_LOAD_FINISHED && page->loadHandler_ && !page->destroyed_) page->loadHandler_();
}

gboolean WebKitPageView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
  // A navigation this view refused, or one replaced by the next, leaves the document that runs.
  const bool stopped = error && (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                                 error->domain == WEBKIT_POLICY_ERROR);
  if (!stopped) static_cast<WebKitPageView*>(self)->ReportState(PageState::kLost);
  return FALSE;  // the view shows its own error page
}

void WebKitPageView::ClearCache() {
  if (Alive()) webkit_web_context_clear_cache(webkit_web_view_get_context(view_));
}

void WebKitPageView::Navigate(const std::string& url) {
  // Kept for recovery and for the missing-page check, which compares it as exact text with the
  // address WebKit reports. Links followed inside the page do not change it.
  lastAddress_ = url;
  if (Alive()) webkit_web_view_load_uri(view_, url.c_str());
}

void WebKitPageView::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  // Without its page the window could not be closed (the close request would reach no one):
  // bring the start page back.
  auto* page = static_cast<WebKitPageView*>(self);
  page->ReportState(PageState::kLost);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !page->Alive() || page->lastAddress_.empty() ||
      page->recoverySource_ != 0) {
    return;
  }
  const gint64 wait =
      page->lastRecovery_ == 0 ? 0 : page->lastRecovery_ + kRecoveryIntervalUs - g_get_monotonic_time();
  if (wait <= 0) {
    page->Recover();
    return;
  }
  // A page that dies again soon after coming back still comes back, once the interval has passed.
  page->recoverySource_ =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>((wait + 999) / 1000), OnRecoveryDue, page, nullptr);
}

gboolean WebKitPageView::OnRecoveryDue(gpointer self) {
  auto* page = static_cast<WebKitPageView*>(self);
  // Returning G_SOURCE_REMOVE ends this timer, so its id is cleared first; otherwise the
  // destructor would remove a stale id and later crashes would be taken as already scheduled.
  page->recoverySource_ = 0;
  if (page->Alive()) page->Recover();
  return G_SOURCE_REMOVE;
}

void WebKitPageView::Recover() {
  // The interval counts from the start of the attempt, whether or not the load succeeds. Callers
  // check Alive beforehand.
  lastRecovery_ = g_get_monotonic_time();
  webkit_web_view_load_uri(view_, lastAddress_.c_str());
}

void WebKitPageView::ExecuteScript(const std::string& script) {
  if (!Alive()) return;
  // With no world name the script runs in the page's own world. There is no callback, so its
  // result and errors are dropped.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebKitPageView::OpenDevTools() {
  if (!Alive()) return;
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Developer extras are switched by SetSettings; without them the inspector stays closed.
  if (!webkit_settings_get_enable_developer_extras(settings)) return;
  webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
}

void WebKitPageView::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* page = static_cast<WebKitPageView*>(self);
  if (!page->handler_ || page->destroyed_) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The relay posts an object with json, origin and top. The origin is read in the isolated world,
  // not taken from what the page sent.
  if (!value || !jsc_value_is_object(value)) return;
  WebMessage message;
  message.json = StringProperty(value, "json");
  message.origin = StringProperty(value, "origin");
  message.topFrame = BoolProperty(value, "top");
  // The caller is C code in GLib, which a C++ exception must not unwind through.
  try {
    page->handler_(message);
  } catch (...) {
    // Nothing the page sends may end the process.
  }
}

gboolean WebKitPageView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
    const char* uri = webkit_uri_response_get_uri(response);
    auto* page = static_cast<WebKitPageView*>(self);
    // Only the start page stands for the whole page folder; any other missing file is a plain
    // 404 to its own request, and the page that asked for it stays in charge.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(answer) ||
        webkit_uri_response_get_status_code(response) < 400 || !IsPageUri(uri, page->pageScheme_) || !uri ||
        page->lastAddress_ != uri) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    if (page->Alive()) webkit_web_view_load_alternate_html(page->view_, bridge_scripts::kMissingPage, uri, uri);
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Frames of every depth are judged alike: the window shows the page's own documents only.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      IsPageDocument(uri, static_cast<WebKitPageView*>(self)->pageScheme_)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else stays out of the program's window; web links the user follows open in the
  // browser. Only a real gesture counts: a script's link.click() is reported as a link click too.
  if (webkit_navigation_action_is_user_gesture(action) && IsWebLink(uri)) OpenInBrowser(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean WebKitPageView::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                       gpointer self) {
  // TRUE suppresses the menu, so the flag is inverted here.
  return static_cast<WebKitPageView*>(self)->contextMenus_ ? FALSE : TRUE;
}

}  // namespace platform
