// Which WebView2Loader.dll the web view loads: by full path, never through the search path.
#pragma once

#include <string>

namespace platform {

// Before the web view starts: the loader to load instead of the one beside the program file
// (the program's start-up unpacked its own copy into a folder only administrators may change).
void UseWebViewLoaderFile(std::wstring fullPath);

// The full path of the loader to load: the one named above, else WebView2Loader.dll beside the
// program file.
std::wstring WebViewLoaderFile();

}  // namespace platform
