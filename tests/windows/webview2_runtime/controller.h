// The controller and the environment: the two objects whose creations complete later,
// through the UI thread's message loop, each as the test asked (VRH_WV2_ENVIRONMENT,
// VRH_WV2_CONTROLLER).
#pragma once

#include "com_object.h"
#include "stubs.h"
#include "web_view.h"

namespace test_runtime {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Controller final : public ComObject<StubICoreWebView2Controller> {
 public:
  explicit Controller(WebView* view) : ComObject("Controller", {&IID_ICoreWebView2Controller}), view_(view) {}

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE Close() override;

 private:
  WebView* view_;
  RECT bounds_{};
  BOOL visible_ = TRUE;
};

class Environment final : public ComObject<StubICoreWebView2Environment> {
 public:
  Environment() : ComObject("Environment", {&IID_ICoreWebView2Environment}) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
};
#pragma GCC diagnostic pop

}  // namespace test_runtime
