// COM on the calling thread as a single-threaded apartment, for as long as the holder lives.
// The holder must end on the thread that made it, after every interface used under it.
#pragma once

#include <objbase.h>

namespace platform {

class ComApartment {
 public:
  ComApartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A thread already in another apartment can still use COM; only a success is balanced.
    initialized_ = SUCCEEDED(hr);
    result_ = hr == RPC_E_CHANGED_MODE ? S_OK : hr;
  }
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // Negative when COM cannot be used on this thread.
  HRESULT Result() const { return result_; }

 private:
  bool initialized_ = false;
  HRESULT result_ = E_FAIL;
};

}  // namespace platform
