// The state of the test runtime in this process: the UI thread's queue, the line to the
// harness, the behaviour the test asked for, and the one web view the program creates.
#pragma once

#include <windows.h>

#include <string>

#include <nlohmann/json.hpp>

#include "relay.h"
#include "ui_queue.h"

namespace test_runtime {

class WebView;

// What a creation does, from VRH_WV2_ENVIRONMENT and VRH_WV2_CONTROLLER.
enum class Creation {
  kSucceed,    // unset: completes later with the object
  kFailNow,    // "fail-now": the call itself fails and the completion never runs
  kFailLater,  // "fail-later": completes later with a failure code and no object
  kNull,       // "null": completes later with S_OK and no object
};

inline constexpr HRESULT kEnvironmentFailure = static_cast<HRESULT>(0x80070002);  // as with no runtime installed
inline constexpr HRESULT kControllerFailure = static_cast<HRESULT>(0x80004004);   // E_ABORT

struct Runtime {
  UiQueue* queue = nullptr;
  Relay* relay = nullptr;  // null: no harness, the runtime answers by itself (no page)
  Creation environment = Creation::kSucceed;
  Creation controller = Creation::kSucceed;
  bool withholdView3 = false;  // VRH_WV2_WITHOUT_VIEW3=1: QueryInterface for ICoreWebView2_3 fails
  WebView* view = nullptr;
  HWND parent = nullptr;

  void Send(const nlohmann::json& message) const {
    if (relay) relay->Send(message);
  }
};

// Made on the first call of the loader's entry point, on that thread; never destroyed.
Runtime& TheRuntime();

}  // namespace test_runtime
