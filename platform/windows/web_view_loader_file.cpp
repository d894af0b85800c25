#include "platform/windows/web_view_loader_file.h"

#include "base/paths.h"
#include "platform/system.h"
#include "platform/windows/web_view_webview2.h"
#include "platform/windows/win_path.h"

namespace platform {

namespace {

std::wstring& ChosenLoader() {
  static std::wstring path;
  return path;
}

}  // namespace

void UseWebViewLoaderFile(std::wstring fullPath) { ChosenLoader() = std::move(fullPath); }

std::wstring WebViewLoaderFile() {
  if (!ChosenLoader().empty()) return ChosenLoader();
  return WideBackslashes(ParentFolder(ProgramPath())) + L"\\" + kWebViewLoaderFile;
}

}  // namespace platform
