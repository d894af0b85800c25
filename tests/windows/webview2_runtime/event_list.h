// The handlers the program registers for one event: each holds a reference from add_X until
// remove_X, and is called on the UI thread in the order of registration.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <map>
#include <vector>

#include "recorder.h"

namespace test_runtime {

template <typename Handler>
class EventList {
 public:
  HRESULT Add(const char* method, const TrackedObject* owner, Handler* handler, EventRegistrationToken* token) {
    RecordCall(method, owner, {{"token", token != nullptr}});
    if (!handler) return E_INVALIDARG;
    handler->AddRef();
    const __int64 value = ++nextToken_;
    handlers_.emplace(value, handler);
    if (token) token->value = value;
    return S_OK;
  }

  HRESULT Remove(const char* method, const TrackedObject* owner, EventRegistrationToken token) {
    RecordCall(method, owner, {{"token", token.value}});
    const auto found = handlers_.find(token.value);
    if (found == handlers_.end()) return S_OK;  // as the runtime: an unknown token is ignored
    Handler* handler = found->second;
    handlers_.erase(found);
    handler->Release();
    return S_OK;
  }

  template <typename... Args>
  void Raise(Args... args) {
    // A handler may remove itself (or others) while it runs.
    std::vector<Handler*> current;
    for (const auto& [token, handler] : handlers_) {
      handler->AddRef();
      current.push_back(handler);
    }
    for (Handler* handler : current) {
      handler->Invoke(args...);
      handler->Release();
    }
  }

  size_t Count() const { return handlers_.size(); }

 private:
  std::map<__int64, Handler*> handlers_;
  __int64 nextToken_ = 0;
};

}  // namespace test_runtime
