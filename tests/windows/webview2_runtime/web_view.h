// ICoreWebView2 (to _3) as far as the program uses it. The page lives on the harness's side:
// navigations, scripts and settings go to it over the relay, and the page's navigations,
// messages, new windows and failures come back as this view's events, on the UI thread.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "com_object.h"
#include "event_list.h"
#include "settings.h"
#include "stubs.h"

namespace test_runtime {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Nothing here is locked: the counters, the maps and the pending handlers rely on calls, relay
// messages and posted work all running on the UI thread. Code on another thread has to go through
// the queue.
class WebView final : public ComObject<StubICoreWebView2_3> {
 public:
  WebView();

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  // Returns S_OK before the navigation has started; its outcome is seen only through the events.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  // The handler may be null. Otherwise it is held with its own reference and invoked once, when
  // the reply with its id arrives.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  // Works like ExecuteScript, but its replies come back under a different op and are looked up in
  // devToolsCalls_.
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR method, LPCWSTR parameters, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
  // Sends the folder both as the program gave it and as a Unix path, which is empty when not under
  // Wine.
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR host, LPCWSTR folder,
                                                              COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND kind) override;

  // The add and remove pairs from here on are generated by one macro in the source file; a new
  // event needs its pair here, a list below and a line there.
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                        EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;

  // A line from the harness (UI thread).
  void OnRelay(const nlohmann::json& message);

 protected:
  // Narrows what the base class answers, so that the _3 interface can be withheld.
  bool Answers(REFIID id) const override;

 private:
  // Raises the event for the top page or a frame, reports the handlers' decision, then moves a
  // top-level navigation on to its next event.
  void NavigationStarting(const nlohmann::json& message);
  // Reached from three places: a cancelled navigation, the posted completion when there is no
  // relay, and the harness's own message.
  void NavigationCompleted(UINT64 navigation, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
  void ContentLoading(UINT64 navigation);
  // Expects the id given out by ExecuteScript; an unknown one is recorded and otherwise ignored.
  void ScriptDone(const nlohmann::json& message);
  void WebMessage(const nlohmann::json& message);
  // Raises the event first and then tells the harness whether a handler took the window over.
  void NewWindow(const nlohmann::json& message);
  void ProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

  // Created once in the constructor, so every get_Settings call reaches the same settings object.
  Settings* settings_;
  // Raised before use, so the first navigation is 1 and the 0 assumed for a message without a
  // number belongs to none.
  UINT64 nextNavigation_ = 0;
  int nextCall_ = 0;
  // Calls still waiting for a reply. Each entry owns one reference to its handler, so removing an
  // entry must go with a Release.
  std::map<int, ICoreWebView2ExecuteScriptCompletedHandler*> scripts_;
  std::map<int, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*> devToolsCalls_;
  EventList<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived_;
  EventList<ICoreWebView2NavigationStartingEventHandler> navigationStarting_;
  // Same handler type as navigationStarting_, but kept apart: NavigationStarting raises exactly
  // one of the two, chosen by the message's top flag.
  EventList<ICoreWebView2NavigationStartingEventHandler> frameNavigationStarting_;
  EventList<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_;
  EventList<ICoreWebView2ContentLoadingEventHandler> contentLoading_;
  EventList<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested_;
  EventList<ICoreWebView2ProcessFailedEventHandler> processFailed_;
};
#pragma GCC diagnostic pop

}  // namespace test_runtime
