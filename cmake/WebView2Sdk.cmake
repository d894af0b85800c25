# The WebView2 SDK restored from NuGet by tools/windows-webview2, for a mingw-w64 build:
#   include(WebView2Sdk)  ->  target vrh::webview2_sdk (headers only) and
#                              VRH_WEBVIEW2_LOADER_DLL (copy it beside the program)
# Nothing links against the package's MSVC import libraries: the program loads
# WebView2Loader.dll with LoadLibraryW and takes CreateCoreWebView2EnvironmentWithOptions
# through GetProcAddress. Notes for mingw:
#  - the interface IDs are defined in WebView2.h itself (selectany): use IID_ICoreWebView2...,
#    not __uuidof, which mingw's MIDL_INTERFACE does not support;
#  - WebView2EnvironmentOptions.h needs WRL, which mingw lacks: implement
#    ICoreWebView2EnvironmentOptions yourself or pass nullptr;
#  - platform/windows/sdk_compat supplies "EventToken.h" in the SDK's spelling.
set(VRH_WEBVIEW2_VERSION "1.0.2903.40" CACHE STRING "Version of the Microsoft.Web.WebView2 NuGet package")
get_filename_component(_vrh_webview2_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(VRH_WEBVIEW2_PACKAGES "${_vrh_webview2_root}/build-windows-deps/webview2/packages"
    CACHE PATH "NuGet packages folder holding microsoft.web.webview2/<version>")
set(_vrh_webview2_package "${VRH_WEBVIEW2_PACKAGES}/microsoft.web.webview2/${VRH_WEBVIEW2_VERSION}")

find_path(VRH_WEBVIEW2_INCLUDE_DIR WebView2.h
  PATHS "${_vrh_webview2_package}/build/native/include" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(VRH_WEBVIEW2_LOADER_DLL WebView2Loader.dll
  PATHS "${_vrh_webview2_package}/runtimes/win-x64/native" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VRH_WEBVIEW2_INCLUDE_DIR OR NOT VRH_WEBVIEW2_LOADER_DLL)
  message(FATAL_ERROR "WebView2 SDK ${VRH_WEBVIEW2_VERSION} not found under ${VRH_WEBVIEW2_PACKAGES}: run tools/windows-webview2")
endif()

if(NOT TARGET vrh::webview2_sdk)
  add_library(vrh_webview2_sdk INTERFACE)
  add_library(vrh::webview2_sdk ALIAS vrh_webview2_sdk)
  # SYSTEM: the SDK's MSVC pragmas would otherwise warn under -Werror.
  target_include_directories(vrh_webview2_sdk SYSTEM INTERFACE
    "${_vrh_webview2_root}/platform/windows/sdk_compat" "${VRH_WEBVIEW2_INCLUDE_DIR}")
  target_link_libraries(vrh_webview2_sdk INTERFACE ole32 oleaut32 uuid)
endif()
