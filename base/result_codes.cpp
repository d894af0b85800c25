/*
 * Turns a result code into hexadecimal text.
 */
#include "base/result_codes.h"

#include <cstdio>

std::string FormatHresult(uint32_t code) {
  // The longest text, "0xFFFFFFFF", takes 11 bytes with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
  return text;
}
