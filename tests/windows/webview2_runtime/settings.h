// The web view's settings: remembered, recorded and passed to the harness.
#pragma once

#include "com_object.h"
#include "runtime.h"
#include "stubs.h"

namespace test_runtime {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Keeps two switches of the web view. A getter only reads the stored value, while a setter stores
// it and then reports to the harness.
class Settings final : public ComObject<StubICoreWebView2Settings> {
 public:
  Settings() : ComObject("Settings", {&IID_ICoreWebView2Settings}) {}

  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) override {
    RecordCall("ICoreWebView2Settings::get_AreDefaultContextMenusEnabled", tracked_);
    if (!value) return E_POINTER;
    *value = contextMenus_;
    return S_OK;
  }
  // The value is kept as given, while the record and the harness get a plain true or false: after
  // a put of 2 the getter gives 2 and the harness sees true.
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    RecordCall("ICoreWebView2Settings::put_AreDefaultContextMenusEnabled", tracked_, {{"value", value != FALSE}});
    contextMenus_ = value;
    Changed();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override {
    RecordCall("ICoreWebView2Settings::get_AreDevToolsEnabled", tracked_);
    if (!value) return E_POINTER;
    *value = devTools_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    RecordCall("ICoreWebView2Settings::put_AreDevToolsEnabled", tracked_, {{"value", value != FALSE}});
    devTools_ = value;
    Changed();
    return S_OK;
  }

 private:
  // Sends both switches each time, even if the value did not change, so the harness needs no
  // earlier message to know the state. The defaults are not sent until the first put.
  void Changed() const {
    TheRuntime().Send({{"op", "settings"}, {"contextMenus", contextMenus_ != FALSE}, {"devTools", devTools_ != FALSE}});
  }

  // The runtime's defaults.
  BOOL contextMenus_ = TRUE;
  BOOL devTools_ = TRUE;
};
#pragma GCC diagnostic pop

}  // namespace test_runtime
