// The WebView2 SDK headers under mingw-w64, and the loader's answer where no runtime exists.
#include <windows.h>
#include <WebView2.h>

#include <gtest/gtest.h>

namespace {

// The smallest completion handler: records the result it is called with.
class EnvironmentCompleted final : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  HRESULT result = E_PENDING;
  bool called = false;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* environment) override {
    called = true;
    result = error;
    if (environment) environment->Release();
    return S_OK;
  }

 private:
  ULONG refs_ = 1;
};

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

}  // namespace

TEST(Toolchain, WebView2LoaderReportsAMissingRuntime) {
  HMODULE loader = LoadLibraryW(L"WebView2Loader.dll");
  ASSERT_NE(loader, nullptr) << "LoadLibraryW: " << GetLastError();
  auto create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  ASSERT_NE(create, nullptr);
  EnvironmentCompleted completed;
  const HRESULT hr = create(nullptr, nullptr, nullptr, &completed);
  // No runtime installed: the loader says so at once, and the completion never runs.
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << std::hex << hr;
  EXPECT_FALSE(completed.called);
  FreeLibrary(loader);
}
