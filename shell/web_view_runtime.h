// The web view runtime the window needs, as its user knows it and where it comes from: the
// notice names them when the control cannot start.
#pragma once

namespace web_view_runtime {
#ifdef _WIN32
inline constexpr char kName[] = "Microsoft Edge WebView2 Runtime";
inline constexpr char kSource[] = "it is free from Microsoft: https://go.microsoft.com/fwlink/p/?LinkId=2124703";
#else
inline constexpr char kName[] = "WebKitGTK web view (libwebkit2gtk-4.1)";
inline constexpr char kSource[] = "it comes with your system's packages, on Debian and Ubuntu as libwebkit2gtk-4.1-0";
#endif
}  // namespace web_view_runtime
