/*
 * Records the program's calls on the controller and carries out its creation. Each call is written
 * down before its arguments are checked, so a rejected one leaves a line too. Changes of bounds or
 * visibility, and Close, are also sent to the harness when there is one. Creation has two halves:
 * the call notes the parent window and queues work, then the UI thread's message loop runs that
 * work, which builds the view and controller and invokes the handler.
 */
#include "controller.h"

#include "runtime.h"

namespace test_runtime {

HRESULT Controller::get_CoreWebView2(ICoreWebView2** view) {
  RecordCall("ICoreWebView2Controller::get_CoreWebView2", tracked_);
  if (!view) return E_POINTER;
  *view = view_->HandOut<ICoreWebView2>();
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  RecordCall("ICoreWebView2Controller::get_Bounds", tracked_);
  if (!bounds) return E_POINTER;
  *bounds = bounds_;
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
  RecordCall("ICoreWebView2Controller::put_Bounds", tracked_,
             {{"left", bounds.left}, {"top", bounds.top}, {"right", bounds.right}, {"bottom", bounds.bottom}});
  bounds_ = bounds;
  // The harness gets a size without a position: left 10 and right 810 give width 800.
  TheRuntime().Send({{"op", "bounds"}, {"width", bounds.right - bounds.left}, {"height", bounds.bottom - bounds.top}});
  return S_OK;
}

HRESULT Controller::get_IsVisible(BOOL* visible) {
  RecordCall("ICoreWebView2Controller::get_IsVisible", tracked_);
  if (!visible) return E_POINTER;
  *visible = visible_;
  return S_OK;
}

HRESULT Controller::put_IsVisible(BOOL visible) {
  RecordCall("ICoreWebView2Controller::put_IsVisible", tracked_, {{"visible", visible != FALSE}});
  visible_ = visible;
  TheRuntime().Send({{"op", "visible"}, {"visible", visible != FALSE}});
  return S_OK;
}

HRESULT Controller::Close() {
  RecordCall("ICoreWebView2Controller::Close", tracked_);
  TheRuntime().Send({{"op", "closed"}});
  return S_OK;
}

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  Runtime& runtime = TheRuntime();
  RecordCall("ICoreWebView2Environment::CreateCoreWebView2Controller", tracked_,
             {{"parent", reinterpret_cast<uintptr_t>(parent)}, {"handler", handler != nullptr}});
  if (!handler) return E_POINTER;
  // Leaves before the parent is stored or a reference is taken, so the handler is never invoked.
  if (runtime.controller == Creation::kFailNow) return kControllerFailure;
  runtime.parent = parent;
  // Keeps the handler alive until the queued work has run, which releases it after Invoke.
  handler->AddRef();
  runtime.queue->Post([handler, &runtime] {
    Controller* controller = nullptr;
    HRESULT code = S_OK;
    // kNull matches neither branch, so the handler then gets S_OK with a null controller.
    if (runtime.controller == Creation::kFailLater) {
      code = kControllerFailure;
    } else if (runtime.controller == Creation::kSucceed) {
      runtime.view = new WebView();
      controller = new Controller(runtime.view);
    }
    RecordEvent("ControllerCompleted", {{"code", static_cast<uint32_t>(code)}, {"controller", controller != nullptr}});
    handler->Invoke(code, controller);
    handler->Release();
  });
  return S_OK;
}

}  // namespace test_runtime
