#include "base/result_codes.h"

#include <cstdio>

std::string FormatHresult(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
  return text;
}

int32_t HresultFromWin32(uint32_t code) {
  if (code == 0) return 0;
  return static_cast<int32_t>((code & 0xFFFFu) | 0x80070000u);
}

uint32_t HresultCode(int32_t hr) { return static_cast<uint32_t>(hr) & 0xFFFFu; }
