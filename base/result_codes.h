// HRESULT helpers shared by the download code.
#pragma once

#include <cstdint>
#include <string>

// "0x" and the code in upper-case hexadecimal without leading zeros (0 gives "0x0").
std::string FormatHresult(uint32_t code);

// HRESULT_FROM_WIN32: 0 stays 0, any other code becomes (code & 0xFFFF) | 0x80070000.
int32_t HresultFromWin32(uint32_t code);

// HRESULT_CODE: the low 16 bits, which for an error wrapped from a Windows code is that code.
uint32_t HresultCode(int32_t hr);
