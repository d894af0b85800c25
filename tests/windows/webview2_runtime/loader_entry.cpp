// The loader's one entry point the program takes, and the record's end with the process.
#include <windows.h>

#include "controller.h"
#include "runtime.h"
#include "wide.h"

namespace test_runtime {

namespace {

Creation CreationFrom(const wchar_t* variable) {
  const std::wstring value = EnvironmentValue(variable);
  if (value == L"fail-now") return Creation::kFailNow;
  if (value == L"fail-later") return Creation::kFailLater;
  if (value == L"null") return Creation::kNull;
  return Creation::kSucceed;
}

nlohmann::json TextOrNull(PCWSTR text) { return text ? nlohmann::json(Utf8(text)) : nlohmann::json(nullptr); }

// The program's top-level window: the one the control lives in, or (before there is a
// control) the first visible one of the UI thread.
HWND ProgramWindow(const Runtime& runtime) {
  if (runtime.parent) return GetAncestor(runtime.parent, GA_ROOT);
  HWND found = nullptr;
  EnumThreadWindows(
      runtime.queue->Thread(),
      [](HWND hwnd, LPARAM data) -> BOOL {
        if (!IsWindowVisible(hwnd)) return TRUE;
        *reinterpret_cast<HWND*>(data) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

Runtime& TheRuntime() {
  static Runtime* runtime = new Runtime();  // never destroyed: the process may end at any time
  return *runtime;
}

}  // namespace test_runtime

using namespace test_runtime;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserFolder, PCWSTR userDataFolder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  RecordCall("CreateCoreWebView2EnvironmentWithOptions", nullptr,
             {{"browserFolder", TextOrNull(browserFolder)},
              {"userDataFolder", TextOrNull(userDataFolder)},
              {"options", options != nullptr},
              {"handler", handler != nullptr}});
  Runtime& runtime = TheRuntime();
  if (!handler) return E_POINTER;
  if (runtime.queue) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);  // one environment per process here
  runtime.environment = CreationFrom(L"VRH_WV2_ENVIRONMENT");
  runtime.controller = CreationFrom(L"VRH_WV2_CONTROLLER");
  runtime.withholdView3 = EnvironmentValue(L"VRH_WV2_WITHOUT_VIEW3") == L"1";
  runtime.queue = UiQueue::Create();
  if (!runtime.queue) return E_FAIL;
  runtime.relay = Relay::Connect(*runtime.queue, [](const nlohmann::json& message) {
    Runtime& current = TheRuntime();
    if (message.value("op", "") == "close") {
      // The window's close button, as the harness presses it.
      RecordEvent("closeButton");
      if (HWND window = ProgramWindow(current)) PostMessageW(window, WM_CLOSE, 0, 0);
    } else if (current.view) {
      current.view->OnRelay(message);
    } else {
      RecordEvent("relayMessageWithoutView", message);
    }
  });
  RecordEvent("started", {{"relay", runtime.relay != nullptr}, {"process", GetCurrentProcessId()}});
  runtime.Send({{"op", "hello"}, {"process", GetCurrentProcessId()}, {"thread", GetCurrentThreadId()}});
  if (runtime.environment == Creation::kFailNow) return kEnvironmentFailure;
  handler->AddRef();
  runtime.queue->Post([handler, &runtime] {
    Environment* environment = runtime.environment == Creation::kSucceed ? new Environment() : nullptr;
    const HRESULT code = runtime.environment == Creation::kFailLater ? kEnvironmentFailure : S_OK;
    RecordEvent("EnvironmentCompleted",
                {{"code", static_cast<uint32_t>(code)}, {"environment", environment != nullptr}});
    handler->Invoke(code, environment);
    handler->Release();
  });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // Only when the process ends (not on FreeLibrary): the program's references are final then.
  if (reason == DLL_PROCESS_DETACH && reserved) RecordProcessEnd();
  return TRUE;
}
