// Completion and event handlers for COM callers: IUnknown plus one Invoke that runs a function.
#pragma once

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace platform {

// COM interfaces have no virtual destructor by design: a handler deletes itself through its own
// (final) type in Release, never through the interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, const IID& kInterfaceId, typename... Args>
class ComHandler final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // The handler with one reference, which the caller releases once it has handed it over.
  static Interface* New(Function function) { return new ComHandler(std::move(function)); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, kInterfaceId)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // Nothing may unwind into the caller.
    try {
      return function_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  explicit ComHandler(Function function) : function_(std::move(function)) {}
  ~ComHandler() = default;

  std::atomic<ULONG> references_{1};
  Function function_;
};
#pragma GCC diagnostic pop

}  // namespace platform
