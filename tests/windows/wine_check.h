// Whether the tests run under Wine, for the cases only Windows itself can show.
#pragma once

#include <windows.h>

inline bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
