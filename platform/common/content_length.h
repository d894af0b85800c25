// Reading Content-Length from the header line itself, the same on every HTTP backend: libcurl
// drops values it cannot hold (2^63 and up), WinHTTP reads the leading digits of any text, and
// a length nobody checks lets a short body pass as the whole file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/text.h"

namespace platform {

// The decimal value of a Content-Length header (white space around it allowed). A value too
// large for 64 bits saturates to UINT64_MAX, which no body reaches. False when it is not a
// number.
inline bool ParseContentLength(std::string_view value, uint64_t& length) {
  return ParseDecimal(TrimAsciiSpace(value), length);
}

// One more Content-Length header of a response into declared: false when it is not a number or
// differs from one before it (the answer is then not to be trusted: kErrorInvalidServerResponse).
inline bool AddContentLength(std::string_view value, std::optional<uint64_t>& declared) {
  uint64_t length = 0;
  if (!ParseContentLength(value, length) || (declared && *declared != length)) return false;
  declared = length;
  return true;
}

}  // namespace platform
