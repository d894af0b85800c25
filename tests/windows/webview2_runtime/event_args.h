// The arguments of the events the program handles, as the runtime hands them to a handler.
#pragma once

#include <string>

#include "com_object.h"
#include "stubs.h"
#include "wide.h"

namespace test_runtime {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Carries one navigation to the program's handler and brings the handler's decision back.
// Everything but cancel_ is fixed at construction; put_Cancel changes that flag, and the code that
// raised the event can read it through Cancelled() once the handlers have run.
class NavigationStartingArgs final : public ComObject<StubICoreWebView2NavigationStartingEventArgs> {
 public:
  // The text is taken by value and moved in, so the getters do not depend on the creator's string
  // staying alive.
  NavigationStartingArgs(std::string uri, bool userInitiated, bool redirected, UINT64 navigationId)
      : ComObject("NavigationStartingEventArgs", {&IID_ICoreWebView2NavigationStartingEventArgs}),
        uri_(std::move(uri)),
        userInitiated_(userInitiated),
        redirected_(redirected),
        navigationId_(navigationId) {}

  // Makes a new string from uri_ on each call. By the WebView2 convention the caller frees it with
  // CoTaskMemFree.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    RecordCall("ICoreWebView2NavigationStartingEventArgs::get_Uri", tracked_);
    // The check comes after the recording, so a call with a null pointer still shows up in the
    // record although it fails.
    if (!uri) return E_POINTER;
    *uri = TaskText(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    RecordCall("ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated", tracked_);
    if (!value) return E_POINTER;
    *value = userInitiated_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    RecordCall("ICoreWebView2NavigationStartingEventArgs::get_IsRedirected", tracked_);
    if (!value) return E_POINTER;
    *value = redirected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    RecordCall("ICoreWebView2NavigationStartingEventArgs::get_Cancel", tracked_);
    if (!value) return E_POINTER;
    *value = cancel_;
    return S_OK;
  }
  // Turns any nonzero BOOL into true: after put_Cancel(2), get_Cancel gives 1. The last call wins,
  // so a later FALSE takes back an earlier TRUE, also one set by another handler that was given
  // the same object.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    RecordCall("ICoreWebView2NavigationStartingEventArgs::put_Cancel", tracked_, {{"cancel", value != FALSE}});
    cancel_ = value != FALSE;
    return S_OK;
  }
  // In WebView2 this number ties the events of one navigation together, so the starting, loading
  // and completed arguments of a navigation need the same value.
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    RecordCall("ICoreWebView2NavigationStartingEventArgs::get_NavigationId", tracked_);
    if (!value) return E_POINTER;
    *value = navigationId_;
    return S_OK;
  }

  // Leaves no line in the record, because it is not part of the COM interface that the program
  // calls.
  bool Cancelled() const { return cancel_; }

 private:
  std::string uri_;
  bool userInitiated_;
  bool redirected_;
  UINT64 navigationId_;
  // If no handler calls put_Cancel, the event reads as not cancelled.
  bool cancel_ = false;
};

// The outcome of a navigation, read-only for the handler. Success and status are stored as given
// and not compared, so the creator has to pass a pair that fits together.
class NavigationCompletedArgs final : public ComObject<StubICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 navigationId)
      : ComObject("NavigationCompletedEventArgs", {&IID_ICoreWebView2NavigationCompletedEventArgs}),
        success_(success),
        status_(status),
        navigationId_(navigationId) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    RecordCall("ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess", tracked_);
    if (!value) return E_POINTER;
    *value = success_;
    return S_OK;
  }
  // Gives the stored status whatever get_IsSuccess says; a successful navigation does not make
  // this call fail.
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    RecordCall("ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus", tracked_);
    if (!value) return E_POINTER;
    *value = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    RecordCall("ICoreWebView2NavigationCompletedEventArgs::get_NavigationId", tracked_);
    if (!value) return E_POINTER;
    *value = navigationId_;
    return S_OK;
  }

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 navigationId_;
};

// Announces that the content of a navigation is loading. The navigation's number is its only
// state.
class ContentLoadingArgs final : public ComObject<StubICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(UINT64 navigationId)
      : ComObject("ContentLoadingEventArgs", {&IID_ICoreWebView2ContentLoadingEventArgs}),
        navigationId_(navigationId) {}

  // The answer is fixed, so a handler sees FALSE here even for a navigation that is later reported
  // as failed.
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    RecordCall("ICoreWebView2ContentLoadingEventArgs::get_IsErrorPage", tracked_);
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    RecordCall("ICoreWebView2ContentLoadingEventArgs::get_NavigationId", tracked_);
    if (!value) return E_POINTER;
    *value = navigationId_;
    return S_OK;
  }

 private:
  UINT64 navigationId_;
};

// Holds one message of the page in two forms. The JSON form can be read for any message, the text
// form only if the message was a string. For the string hi, the JSON is "hi" with its quotes and
// the text is hi without them; an object such as {"a":1} has only the JSON form. Neither form is
// derived from the other here, so the creator must supply both consistently.
class WebMessageArgs final : public ComObject<StubICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::string source, std::string json, bool isString, std::string text)
      : ComObject("WebMessageReceivedEventArgs", {&IID_ICoreWebView2WebMessageReceivedEventArgs}),
        source_(std::move(source)),
        json_(std::move(json)),
        isString_(isString),
        text_(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    RecordCall("ICoreWebView2WebMessageReceivedEventArgs::get_Source", tracked_);
    if (!source) return E_POINTER;
    *source = TaskText(source_);
    return S_OK;
  }
  // Does not look at isString_: a string message is available here too, in its JSON form.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    RecordCall("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson", tracked_);
    if (!json) return E_POINTER;
    *json = TaskText(json_);
    return S_OK;
  }
  // Clears the output before the kind of message is checked, so a caller that frees the pointer
  // after E_INVALIDARG finds null and not a stale value. Only a null output pointer returns
  // earlier, as there is nothing to clear.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    RecordCall("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString", tracked_);
    if (!text) return E_POINTER;
    *text = nullptr;
    if (!isString_) return E_INVALIDARG;  // the documented answer for a message that is no string
    *text = TaskText(text_);
    return S_OK;
  }

 private:
  std::string source_;
  std::string json_;
  // Needed beside text_, because an empty text_ cannot tell an empty string message, which
  // succeeds, from a message that is no string, which fails.
  bool isString_;
  std::string text_;
};

// Carries a request for a new window and brings back whether the program dealt with it. The
// handler answers through put_Handled, and the code that raised the event can read the answer
// through Handled().
class NewWindowArgs final : public ComObject<StubICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::string uri, bool userInitiated)
      : ComObject("NewWindowRequestedEventArgs", {&IID_ICoreWebView2NewWindowRequestedEventArgs}),
        uri_(std::move(uri)),
        userInitiated_(userInitiated) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    RecordCall("ICoreWebView2NewWindowRequestedEventArgs::get_Uri", tracked_);
    if (!uri) return E_POINTER;
    *uri = TaskText(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    RecordCall("ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated", tracked_);
    if (!value) return E_POINTER;
    *value = userInitiated_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    RecordCall("ICoreWebView2NewWindowRequestedEventArgs::get_Handled", tracked_);
    if (!value) return E_POINTER;
    *value = handled_;
    return S_OK;
  }
  // Stores any nonzero BOOL as true, and the last call wins if several are made on the same
  // object.
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    RecordCall("ICoreWebView2NewWindowRequestedEventArgs::put_Handled", tracked_, {{"handled", value != FALSE}});
    handled_ = value != FALSE;
    return S_OK;
  }

  // Reads the flag without adding a line to the record, unlike get_Handled, which counts as a call
  // of the program.
  bool Handled() const { return handled_; }

 private:
  std::string uri_;
  bool userInitiated_;
  // Stays false unless a handler sets it, so a request nobody answered reads as not handled.
  bool handled_ = false;
};

// Tells the handler which kind of process failed. The kind is passed through unchanged, and it is
// the one detail implemented here.
class ProcessFailedArgs final : public ComObject<StubICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : ComObject("ProcessFailedEventArgs", {&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}

  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    RecordCall("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind", tracked_);
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

#pragma GCC diagnostic pop

}  // namespace test_runtime
