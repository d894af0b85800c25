// A reference-counted holder for one COM interface: released when the holder ends.
#pragma once

#include <unknwn.h>

namespace platform {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_) pointer_->AddRef();
  }
  ComPtr& operator=(const ComPtr& other) {
    if (this != &other) {
      if (other.pointer_) other.pointer_->AddRef();
      Reset();
      pointer_ = other.pointer_;
    }
    return *this;
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      pointer_ = other.pointer_;
      other.pointer_ = nullptr;
    }
    return *this;
  }

  Interface* Get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  // The slot an out-parameter fills; whatever was held is released first.
  Interface** Put() {
    Reset();
    return &pointer_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  void Reset() {
    if (pointer_) {
      Interface* held = pointer_;
      pointer_ = nullptr;
      held->Release();
    }
  }

  // Another interface of the same object.
  template <typename Other>
  HRESULT QueryInto(REFIID iid, ComPtr<Other>& other) const {
    if (!pointer_) return E_POINTER;
    return pointer_->QueryInterface(iid, other.PutVoid());
  }

 private:
  Interface* pointer_ = nullptr;
};

}  // namespace platform
