#include "platform/windows/web_view_webview2.h"

#include <shellapi.h>

#include <memory>

#include "base/text.h"
#include "platform/http_client.h"
#include "platform/system.h"
#include "platform/web_view_loader.h"
#include "platform/windows/com_handler.h"
#include "platform/windows/host_window_win32.h"
#include "platform/windows/web_view_loader_file.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_path.h"

namespace platform {

namespace {

using EnvironmentHandler =
    ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
               IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerHandler =
    ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
               IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using WebMessageHandler = ComHandler<ICoreWebView2WebMessageReceivedEventHandler,
                                  IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationHandler = ComHandler<ICoreWebView2NavigationStartingEventHandler,
                                     IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                     ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompletedHandler =
    ComHandler<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler,
               ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using ContentLoadingHandler =
    ComHandler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
               ICoreWebView2ContentLoadingEventArgs*>;
using NewWindowHandler = ComHandler<ICoreWebView2NewWindowRequestedEventHandler,
                                    IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailedHandler =
    ComHandler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
               ICoreWebView2ProcessFailedEventArgs*>;

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                           ICoreWebView2EnvironmentOptions* options,
                                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// A page whose renderer died comes back at most this often, so a page that keeps crashing
// does not keep the machine busy.
constexpr ULONGLONG kRecoveryIntervalMs = 5000;

HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The loader's entry point, looked up once; the DLL stays loaded for the life of the process.
HRESULT LoaderEntry(CreateEnvironmentFunction& entry) {
  static HRESULT status = E_FAIL;
  static CreateEnvironmentFunction found = nullptr;
  static bool looked = false;
  if (!looked) {
    looked = true;
    // A full path: the loader is never taken from the search path or the current folder.
    const std::wstring path = WebViewLoaderFile();
    // What the loader itself needs comes from the system folder, not from beside it.
    HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loader) {
      status = LastErrorResult();
    } else if (auto* function = GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")) {
      found = reinterpret_cast<CreateEnvironmentFunction>(reinterpret_cast<void*>(function));
      status = S_OK;
    } else {
      status = LastErrorResult();
    }
  }
  entry = found;
  return status;
}

// Text the control hands out, freed with CoTaskMemFree.
std::string TakeText(LPWSTR text) {
  std::string utf8 = text ? WideToUtf8(text) : std::string();
  CoTaskMemFree(text);
  return utf8;
}

bool IsWebLink(const std::string& uri) { return !WebOrigin(uri).empty(); }

void OpenInBrowser(const std::string& uri) {
  // The user's browser shows web links; a failure (no browser set up) changes nothing here.
  const std::wstring wide = Utf8ToWide(uri);
  ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

std::string WebOrigin(const std::string& uri) {
  UrlParts parts;
  if (SplitUrl(uri, parts) != 0 || parts.host.empty()) return {};
  std::string origin = (parts.https ? "https://" : "http://") + ToLowerAscii(parts.host);
  const uint16_t defaultPort = parts.https ? 443 : 80;
  if (parts.port != 0 && parts.port != defaultPort) origin += ":" + std::to_string(parts.port);
  return origin;
}

void AllowWebViewAutomation(bool /*allowed*/) {
  // WebView2 is driven by its own tools through the browser's debugging port; nothing to set.
}

void CloseWebViewInspectorServers() {
  // The control opens no inspector server unless its own browser arguments ask for one, and
  // this program passes none.
}

int CreateWebViewEnvironment(const std::string& pageScheme, EnvironmentCompleted completed) {
  // The control serves folders under virtual https hosts only: a page of any other scheme
  // could never load.
  if (pageScheme != "https") return E_INVALIDARG;
  CreateEnvironmentFunction create = nullptr;
  const HRESULT found = LoaderEntry(create);
  if (FAILED(found)) return found;

  // The completion runs at most once, and not at all when the start itself fails.
  auto pending = std::make_shared<EnvironmentCompleted>(std::move(completed));
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler =
      EnvironmentHandler::New([pending](HRESULT code, ICoreWebView2Environment* environment) -> HRESULT {
        if (!*pending) return S_OK;
        const EnvironmentCompleted done = std::exchange(*pending, nullptr);
        std::unique_ptr<WebViewEnvironment> held;
        if (SUCCEEDED(code) && environment) {
          held = std::make_unique<WebView2Environment>(ComPtr<ICoreWebView2Environment>::Retain(environment));
        }
        return done(SUCCEEDED(code) && !held ? E_FAIL : code, std::move(held));
      });
  // The control's own defaults for the browser, the user-data folder and the options.
  const HRESULT started = create(nullptr, nullptr, nullptr, handler);
  handler->Release();
  if (FAILED(started)) *pending = nullptr;
  return started;
}

int WebView2Environment::CreateController(HostWindow& window, ControllerCompleted completed) {
  auto* host = dynamic_cast<Win32HostWindow*>(&window);
  if (!host || !host->Handle()) return kWebViewFailed;
  auto pending = std::make_shared<ControllerCompleted>(std::move(completed));
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler =
      ControllerHandler::New([pending, host](HRESULT code, ICoreWebView2Controller* controller) -> HRESULT {
        if (!*pending) return S_OK;
        const ControllerCompleted done = std::exchange(*pending, nullptr);
        if (FAILED(code) || !controller) return done(FAILED(code) ? code : E_FAIL, nullptr);
        ComPtr<ICoreWebView2> view;
        const HRESULT got = controller->get_CoreWebView2(view.Out());
        if (FAILED(got) || !view) return done(FAILED(got) ? got : E_FAIL, nullptr);
        return done(S_OK, std::make_unique<WebView2PageView>(ComPtr<ICoreWebView2Controller>::Retain(controller),
                                                             std::move(view), host));
      });
  const HRESULT started = environment_->CreateCoreWebView2Controller(host->Handle(), handler);
  handler->Release();
  if (FAILED(started)) *pending = nullptr;
  return started;
}

WebView2PageView::WebView2PageView(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> view,
                                   Win32HostWindow* window)
    : controller_(std::move(controller)), view_(std::move(view)), window_(window) {
  // Each handler is registered once for the life of the view and holds a plain pointer to it;
  // the destructor takes them off before the view goes.
  auto* message = WebMessageHandler::New(
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return OnWebMessage(args); });
  view_->add_WebMessageReceived(message, &messageToken_);
  message->Release();
  // Top documents and frames are judged alike: the window shows the page's own documents only.
  auto* navigation = NavigationHandler::New(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return OnNavigationStarting(args); });
  view_->add_NavigationStarting(navigation, &navigationToken_);
  view_->add_FrameNavigationStarting(navigation, &frameNavigationToken_);
  navigation->Release();
  // A finished load of the top document, whether it succeeded or not, as WebKitGTK reports it
  // (a navigation this view cancelled is none).
  auto* completed = NavigationCompletedHandler::New(
      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) { return OnNavigationCompleted(args); });
  view_->add_NavigationCompleted(completed, &navigationCompletedToken_);
  completed->Release();
  // A new top document, before any of its scripts run.
  auto* contentLoading = ContentLoadingHandler::New([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
    if (stateHandler_) stateHandler_(PageState::kNewDocument);
    return S_OK;
  });
  view_->add_ContentLoading(contentLoading, &contentLoadingToken_);
  contentLoading->Release();
  auto* newWindow = NewWindowHandler::New(
      [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return OnNewWindowRequested(args); });
  view_->add_NewWindowRequested(newWindow, &newWindowToken_);
  newWindow->Release();
  auto* processFailed = ProcessFailedHandler::New(
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return OnProcessFailed(args); });
  view_->add_ProcessFailed(processFailed, &processFailedToken_);
  processFailed->Release();
}

WebView2PageView::~WebView2PageView() {
  view_->remove_WebMessageReceived(messageToken_);
  view_->remove_NavigationStarting(navigationToken_);
  view_->remove_FrameNavigationStarting(frameNavigationToken_);
  view_->remove_NavigationCompleted(navigationCompletedToken_);
  view_->remove_ContentLoading(contentLoadingToken_);
  view_->remove_NewWindowRequested(newWindowToken_);
  view_->remove_ProcessFailed(processFailedToken_);
}

void WebView2PageView::SetSettings(bool contextMenus, bool devTools) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(settings.Out())) || !settings) return;  // the control keeps its defaults
  settings->put_AreDefaultContextMenusEnabled(contextMenus ? TRUE : FALSE);
  settings->put_AreDevToolsEnabled(devTools ? TRUE : FALSE);
}

bool WebView2PageView::MapOriginToFolder(const std::string& origin, const std::string& folder) {
  // The control serves a virtual host over https only, from the top of the folder.
  UrlParts parts;
  if (SplitUrl(origin, parts) != 0 || !parts.https || parts.port != 0 || parts.pathAndQuery != "/") return false;
  ComPtr<ICoreWebView2_3> view3;
  if (FAILED(view_->QueryInterface(IID_ICoreWebView2_3, reinterpret_cast<void**>(view3.Out()))) || !view3) {
    return false;
  }
  const std::wstring host = Utf8ToWide(ToLowerAscii(parts.host));
  const std::wstring path = WideBackslashes(folder);
  if (FAILED(view3->SetVirtualHostNameToFolderMapping(host.c_str(), path.c_str(),
                                                      COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW))) {
    return false;
  }
  pageOrigins_.insert(WebOrigin(origin));
  return true;
}

void WebView2PageView::SetBounds(const Rect& bounds) {
  const RECT rect{bounds.x, bounds.y, bounds.x + bounds.width, bounds.y + bounds.height};
  controller_->put_Bounds(rect);
}

void WebView2PageView::SetMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }

void WebView2PageView::SetLoadHandler(std::function<void()> handler) { loadHandler_ = std::move(handler); }

void WebView2PageView::SetPageStateHandler(std::function<void(PageState state)> handler) {
  stateHandler_ = std::move(handler);
}

void WebView2PageView::ClearCache() {
  view_->CallDevToolsProtocolMethod(L"Network.clearBrowserCache", L"{}", nullptr);
}

void WebView2PageView::Navigate(const std::string& url) {
  lastAddress_ = url;
  view_->Navigate(Utf8ToWide(url).c_str());
}

void WebView2PageView::ExecuteScript(const std::string& script) {
  view_->ExecuteScript(Utf8ToWide(script).c_str(), nullptr);
}

void WebView2PageView::OpenDevTools() { view_->OpenDevToolsWindow(); }

bool WebView2PageView::IsPageDocument(const std::string& uri) const {
  // The page's own files, and documents that take their origin from the frame that made them.
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  const std::string origin = WebOrigin(uri);
  return !origin.empty() && pageOrigins_.count(origin) > 0;
}

HRESULT WebView2PageView::OnWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (!handler_ || !args) return S_OK;
  // This event carries the top document's messages only (frames post to frame objects, which
  // have no handler here); the receiver judges the origin.
  LPWSTR source = nullptr;
  LPWSTR json = nullptr;
  const bool read = SUCCEEDED(args->get_Source(&source)) && SUCCEEDED(args->get_WebMessageAsJson(&json));
  WebMessage message;
  message.origin = WebOrigin(TakeText(source));
  message.json = TakeText(json);
  message.topFrame = true;
  if (!read) return S_OK;
  try {
    handler_(message);
  } catch (...) {
    // Nothing the page sends may end the process.
  }
  return S_OK;
}

HRESULT WebView2PageView::OnNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  if (!args) return S_OK;
  LPWSTR raw = nullptr;
  const std::string uri = SUCCEEDED(args->get_Uri(&raw)) ? TakeText(raw) : std::string();
  if (IsPageDocument(uri)) return S_OK;
  args->put_Cancel(TRUE);
  // Web links the user follows open in the browser; a script's navigation never does.
  BOOL byUser = FALSE;
  if (SUCCEEDED(args->get_IsUserInitiated(&byUser)) && byUser && IsWebLink(uri)) OpenInBrowser(uri);
  return S_OK;
}

HRESULT WebView2PageView::OnNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
  if (!args) return S_OK;
  // A navigation this view cancelled leaves the document that was there; any other ends in a
  // document of the top frame (an error page included), as a finished load does elsewhere.
  COREWEBVIEW2_WEB_ERROR_STATUS status{};
  BOOL success = TRUE;
  const bool failed = SUCCEEDED(args->get_IsSuccess(&success)) && !success;
  if (failed && SUCCEEDED(args->get_WebErrorStatus(&status)) && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
    return S_OK;
  }
  // A load that failed leaves no document that could answer.
  if (failed && stateHandler_) stateHandler_(PageState::kLost);
  if (loadHandler_) loadHandler_();
  return S_OK;
}

HRESULT WebView2PageView::OnNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  if (!args) return S_OK;
  // No second window, ever: handled means the control opens none.
  args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  const std::string uri = SUCCEEDED(args->get_Uri(&raw)) ? TakeText(raw) : std::string();
  BOOL byUser = FALSE;
  if (SUCCEEDED(args->get_IsUserInitiated(&byUser)) && byUser && IsWebLink(uri)) OpenInBrowser(uri);
  return S_OK;
}

HRESULT WebView2PageView::OnProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (!args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  // The page can no longer answer until it is back.
  const bool pageGone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED ||
                        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  if (pageGone && stateHandler_) stateHandler_(PageState::kLost);
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // The control cannot come back in this process: the window says so in place of the page
    // (the control's own area, which would cover it, is hidden first).
    controller_->put_IsVisible(FALSE);
    if (window_) {
      window_->ShowNotice(
          "This window lost its page: the WebView2 Runtime's browser process has ended.\n\n"
          "Close this window and start the program again.");
    }
    return S_OK;
  }
  // Without its page the window could not be closed (the close request would reach no one):
  // bring the start page back after its renderer died.
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED || lastAddress_.empty()) return S_OK;
  const ULONGLONG now = GetTickCount64();
  if (lastRecovery_ != 0 && now - lastRecovery_ < kRecoveryIntervalMs) return S_OK;
  lastRecovery_ = now;
  view_->Navigate(Utf8ToWide(lastAddress_).c_str());
  return S_OK;
}

}  // namespace platform
