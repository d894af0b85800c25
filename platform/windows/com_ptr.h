// A holder for one COM interface reference: released when the holder goes.
#pragma once

#include <unknwn.h>

#include <utility>

namespace platform {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr& other) : raw_(other.raw_) {
    if (raw_) raw_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }

  // Takes a new reference to raw.
  static ComPtr Retain(Interface* raw) {
    ComPtr held;
    held.raw_ = raw;
    if (raw) raw->AddRef();
    return held;
  }

  void Reset() {
    if (raw_) std::exchange(raw_, nullptr)->Release();
  }
  Interface* Get() const { return raw_; }
  Interface* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  // For calls that hand out a reference: the old one is released first.
  Interface** Out() {
    Reset();
    return &raw_;
  }
  // The same for calls that hand it out as void** (CoCreateInstance, QueryInterface).
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

  // Another interface of the same object; the HRESULT of QueryInterface.
  template <typename Other>
  HRESULT QueryInto(REFIID id, ComPtr<Other>& other) const {
    if (!raw_) return E_POINTER;
    return raw_->QueryInterface(id, other.OutVoid());
  }

 private:
  Interface* raw_ = nullptr;
};

}  // namespace platform
