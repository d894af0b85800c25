#include "web_view.h"

#include "event_args.h"
#include "runtime.h"
#include "wide.h"

namespace test_runtime {

namespace {

// The folder as the Linux side names it (Wine's own call); empty outside Wine.
std::string UnixFolder(LPCWSTR folder) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // Looked up by name at run time because only Wine's kernel32 exports it. The step through void*
  // keeps GCC from warning about a cast between unrelated function types.
  auto toUnix =
      kernel ? reinterpret_cast<ToUnix>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
             : nullptr;
  if (!toUnix || !folder) return {};
  char* unix = toUnix(folder);
  if (!unix) return {};
  std::string path(unix);
  // Wine allocates the name on the process heap and leaves freeing to the caller, so it is copied
  // into the string first.
  HeapFree(GetProcessHeap(), 0, unix);
  return path;
}

// A missing key and a value that is not a string both give an empty string, so a malformed message
// does not throw here.
std::string Text(const nlohmann::json& message, const char* key) {
  const auto found = message.find(key);
  return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only a JSON true counts: a missing key, a number such as 1 or the string "true" all give false.
bool Flag(const nlohmann::json& message, const char* key) {
  const auto found = message.find(key);
  return found != message.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

WebView::WebView()
    : ComObject("WebView", {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3}),
      settings_(new Settings()) {}

// The flag is read on each query, so a test can make the view look like an older runtime without
// the _3 interface, while other ids are still answered as usual.
bool WebView::Answers(REFIID id) const {
  if (IsEqualIID(id, IID_ICoreWebView2_3) && TheRuntime().withholdView3) return false;
  return ComObject::Answers(id);
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  // Recorded before the null check, so a call that fails with E_POINTER still shows up in the
  // record.
  RecordCall("ICoreWebView2::get_Settings", tracked_);
  if (!settings) return E_POINTER;
  *settings = settings_->HandOut<ICoreWebView2Settings>();
  return S_OK;
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  const std::string address = Utf8(uri);
  RecordCall("ICoreWebView2::Navigate", tracked_, {{"uri", address}});
  Runtime& runtime = TheRuntime();
  // With a relay, nothing is raised here: NavigationStarting runs once the harness reports the
  // navigation through OnRelay.
  if (runtime.relay) {
    runtime.Send({{"op", "navigate"}, {"uri", address}});
  } else {
    // No page: the navigation starts and, unless cancelled, completes at once.
    runtime.queue->Post([this, address] { NavigationStarting({{"request", 0}, {"uri", address}, {"top", true}}); });
  }
  return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  const std::string text = Utf8(script);
  RecordCall("ICoreWebView2::ExecuteScript", tracked_, {{"script", text}, {"handler", handler != nullptr}});
  // Numbered even without a handler, so the harness can always name the call in its reply.
  // Counting starts at 1, which leaves 0, the default for a reply without an id, matching no
  // handler.
  const int id = ++nextCall_;
  if (handler) {
    // This reference keeps the handler alive until the reply; ScriptDone releases it after Invoke.
    handler->AddRef();
    scripts_[id] = handler;
  }
  Runtime& runtime = TheRuntime();
  if (runtime.relay) {
    runtime.Send({{"op", "execute"}, {"id", id}, {"script", text}});
  } else {
    // Posted rather than called directly, so the handler never runs inside ExecuteScript, before
    // the program has its return value.
    runtime.queue->Post([this, id] { ScriptDone({{"id", id}, {"result", "null"}}); });
  }
  return S_OK;
}

HRESULT WebView::CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters,
                                            ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) {
  const std::string name = Utf8(method);
  const std::string json = Utf8(parameters);
  RecordCall("ICoreWebView2::CallDevToolsProtocolMethod", tracked_,
             {{"method", name}, {"parameters", json}, {"handler", handler != nullptr}});
  // Shares the counter with ExecuteScript: a script numbered 1 followed by a DevTools call gives
  // that call 2, so an id is not used in both maps.
  const int id = ++nextCall_;
  if (handler) {
    handler->AddRef();
    devToolsCalls_[id] = handler;
  }
  Runtime& runtime = TheRuntime();
  if (runtime.relay) {
    runtime.Send({{"op", "devtools"}, {"id", id}, {"method", name}, {"parameters", json}});
  } else {
    runtime.queue->Post([this, id] { OnRelay({{"op", "devtoolsDone"}, {"id", id}, {"result", "{}"}}); });
  }
  return S_OK;
}

HRESULT WebView::OpenDevToolsWindow() {
  RecordCall("ICoreWebView2::OpenDevToolsWindow", tracked_);
  TheRuntime().Send({{"op", "openDevTools"}});
  return S_OK;
}

HRESULT WebView::SetVirtualHostNameToFolderMapping(LPCWSTR host, LPCWSTR folder,
                                                   COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND kind) {
  const nlohmann::json details{{"host", Utf8(host)}, {"folder", Utf8(folder)}, {"kind", static_cast<int>(kind)}};
  RecordCall("ICoreWebView2_3::SetVirtualHostNameToFolderMapping", tracked_, details);
  // A copy, so the op and the Unix path go to the harness only and the recorded call keeps just
  // what the program passed.
  nlohmann::json message = details;
  message["op"] = "map";
  message["unixFolder"] = UnixFolder(folder);
  TheRuntime().Send(message);
  return S_OK;
}

// Each use defines the add and remove pair for one event, both working on the same list, so a
// token is looked up where it was registered. #Name puts the event's name into the recorded call.
#define VRH_EVENT(Name, Interface, List)                                           \
  HRESULT WebView::add_##Name(Interface* handler, EventRegistrationToken* token) { \
    return List.Add("ICoreWebView2::add_" #Name, tracked_, handler, token);        \
  }                                                                                \
  HRESULT WebView::remove_##Name(EventRegistrationToken token) {                   \
    return List.Remove("ICoreWebView2::remove_" #Name, tracked_, token);           \
  }
VRH_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, webMessageReceived_)
VRH_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigationStarting_)
VRH_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frameNavigationStarting_)
VRH_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigationCompleted_)
VRH_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, contentLoading_)
VRH_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, newWindowRequested_)
VRH_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, processFailed_)
#undef VRH_EVENT

void WebView::OnRelay(const nlohmann::json& message) {
  // A message without an op gives an empty string here and ends in the last branch, recorded as
  // unknown instead of being dropped.
  const std::string op = Text(message, "op");
  if (op == "navigationStarting") {
    NavigationStarting(message);
  } else if (op == "navigationCompleted") {
    NavigationCompleted(message.value("navigation", UINT64{0}), Flag(message, "success"),
                        static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(message.value("status", 0)));
  } else if (op == "executed") {
    ScriptDone(message);
  } else if (op == "devtoolsDone") {
    const auto found = devToolsCalls_.find(message.value("id", 0));
    // Calls made without a handler were never put in the map; their replies end here and, unlike
    // those of scripts, leave no event in the record.
    if (found == devToolsCalls_.end()) return;
    ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler = found->second;
    // Removed before Invoke, so whatever the handler sets off cannot find the same entry again and
    // release it twice.
    devToolsCalls_.erase(found);
    const std::wstring result = Wide(Text(message, "result"));
    RecordEvent("devToolsCompleted", {{"id", message.value("id", 0)}});
    handler->Invoke(S_OK, result.c_str());
    handler->Release();
  } else if (op == "message") {
    WebMessage(message);
  } else if (op == "newWindow") {
    NewWindow(message);
  } else if (op == "processFailed") {
    ProcessFailed(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(message.value("kind", 1)));
  } else {
    RecordEvent("unknownRelayMessage", message);
  }
}

void WebView::NavigationStarting(const nlohmann::json& message) {
  // Frames draw from the same counter as the top page: a page numbered 1 with one frame makes the
  // next navigation 3.
  const UINT64 navigation = ++nextNavigation_;
  const bool top = Flag(message, "top");
  auto* args = new NavigationStartingArgs(Text(message, "uri"), Flag(message, "userInitiated"),
                                          Flag(message, "redirected"), navigation);
  RecordEvent(top ? "NavigationStarting" : "FrameNavigationStarting",
              {{"uri", Text(message, "uri")}, {"navigation", navigation}});
  (top ? navigationStarting_ : frameNavigationStarting_).Raise(static_cast<ICoreWebView2*>(this), args);
  // Read only after Raise, since the handlers set it through the args.
  const bool cancel = args->Cancelled();
  Runtime& runtime = TheRuntime();
  // Echoes the request number so the harness can match the decision, and tells it the navigation
  // number that its later navigationCompleted message must carry.
  runtime.Send({{"op", "navigationDecision"},
                {"request", message.value("request", 0)},
                {"cancel", cancel},
                {"navigation", navigation}});
  // For a frame the decision is all that happens: ContentLoading and NavigationCompleted are
  // raised for the top page only from here on.
  if (!top) return;
  // A cancelled navigation completes at once, unsuccessfully; one without a page completes here.
  if (cancel) {
    NavigationCompleted(navigation, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    return;
  }
  // A navigation let through brings a new document, announced before any of its scripts run;
  // the browser engine behind the relay only starts on the decision, so this comes before them.
  ContentLoading(navigation);
  if (!runtime.relay) {
    // Posted, so completion comes in a later turn of the message loop, after the ContentLoading
    // handlers have returned.
    runtime.queue->Post(
        [this, navigation] { NavigationCompleted(navigation, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN); });
  }
}

void WebView::ContentLoading(UINT64 navigation) {
  RecordEvent("ContentLoading", {{"navigation", navigation}});
  contentLoading_.Raise(static_cast<ICoreWebView2*>(this), new ContentLoadingArgs(navigation));
}

void WebView::NavigationCompleted(UINT64 navigation, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  RecordEvent("NavigationCompleted", {{"navigation", navigation}, {"success", success}, {"status", status}});
  navigationCompleted_.Raise(static_cast<ICoreWebView2*>(this),
                             new NavigationCompletedArgs(success, status, navigation));
}

void WebView::ScriptDone(const nlohmann::json& message) {
  const int id = message.value("id", 0);
  // Recorded before the lookup, so a script run without a handler still shows its completion.
  RecordEvent("ExecuteScriptCompleted", {{"id", id}});
  const auto found = scripts_.find(id);
  if (found == scripts_.end()) return;
  ICoreWebView2ExecuteScriptCompletedHandler* handler = found->second;
  // Out of the map before the handler runs, as the handler may itself start another script and
  // change the map.
  scripts_.erase(found);
  const std::wstring result = Wide(Text(message, "result"));
  handler->Invoke(S_OK, result.c_str());
  handler->Release();
}

void WebView::WebMessage(const nlohmann::json& message) {
  const std::string json = Text(message, "json");
  // With exceptions turned off, invalid JSON gives a discarded value instead of throwing.
  const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
  // The JSON text "hi" with its quotes is a string, and the args also get the bare hi; an object
  // such as {"a":1} gives false and an empty string. The raw JSON is passed on either way.
  const bool isString = !value.is_discarded() && value.is_string();
  RecordEvent("WebMessageReceived", {{"source", Text(message, "source")}, {"bytes", json.size()}});
  webMessageReceived_.Raise(
      static_cast<ICoreWebView2*>(this),
      new WebMessageArgs(Text(message, "source"), json, isString, isString ? value.get<std::string>() : std::string()));
}

void WebView::NewWindow(const nlohmann::json& message) {
  auto* args = new NewWindowArgs(Text(message, "uri"), Flag(message, "userInitiated"));
  RecordEvent("NewWindowRequested", {{"uri", Text(message, "uri")}});
  newWindowRequested_.Raise(static_cast<ICoreWebView2*>(this), args);
  // Sent after Raise so that it carries what the handlers chose; request is the harness's own
  // number, handed back unchanged.
  TheRuntime().Send(
      {{"op", "newWindowDecision"}, {"request", message.value("request", 0)}, {"handled", args->Handled()}});
}

void WebView::ProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  RecordEvent("ProcessFailed", {{"kind", kind}});
  processFailed_.Raise(static_cast<ICoreWebView2*>(this), new ProcessFailedArgs(kind));
}

}  // namespace test_runtime
