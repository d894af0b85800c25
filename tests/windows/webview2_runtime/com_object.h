// IUnknown for the runtime's objects. The count is of the program's references only: the
// runtime keeps every object alive itself until the process ends, so a release too many is
// recorded (not a crash) and a reference never given back shows at process end.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "recorder.h"

namespace test_runtime {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Stub>
class ComObject : public Stub {
 public:
  ComObject(const std::string& kind, std::initializer_list<const IID*> interfaces)
      : tracked_(Track(kind)), interfaces_(interfaces) {}
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    const bool answered = Answers(id);
    RecordCall("IUnknown::QueryInterface", tracked_, {{"iid", IidText(id)}, {"answered", answered}});
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!answered) return E_NOINTERFACE;
    *object = static_cast<Stub*>(this);
    ++tracked_->references;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    RecordCall("IUnknown::AddRef", tracked_);
    return static_cast<ULONG>(++tracked_->references);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    RecordCall("IUnknown::Release", tracked_);
    if (tracked_->references == 0) {
      ++tracked_->releasesAtZero;
      RecordEvent("releasedAtZero", {{"object", tracked_->name}});
      return 0;
    }
    return static_cast<ULONG>(--tracked_->references);
  }

  // This object as an out parameter: one more reference for the program.
  template <typename Interface>
  Interface* HandOut() {
    ++tracked_->references;
    return static_cast<Interface*>(static_cast<Stub*>(this));
  }
  const TrackedObject* Tracked() const { return tracked_; }

 protected:
  virtual bool Answers(REFIID id) const {
    if (IsEqualIID(id, IID_IUnknown)) return true;
    for (const IID* known : interfaces_) {
      if (IsEqualIID(id, *known)) return true;
    }
    return false;
  }

  static std::string IidText(REFIID id) {
    wchar_t text[64] = {};
    StringFromGUID2(id, text, 64);
    std::string narrow;
    for (const wchar_t* c = text; *c; ++c) narrow += static_cast<char>(*c);
    return narrow;
  }

  TrackedObject* tracked_;

 private:
  std::vector<const IID*> interfaces_;
};
#pragma GCC diagnostic pop

}  // namespace test_runtime
