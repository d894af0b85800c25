// Reading Content-Length from the header line itself, the same on every HTTP backend: libcurl
// drops values it cannot hold (2^63 and up), WinHTTP reads the leading digits of any text, and
// a length nobody checks lets a short body pass as the whole file.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace platform {

// The decimal value of a Content-Length header (white space around it allowed). A value too
// large for 64 bits saturates to UINT64_MAX, which no body reaches. False when it is not a
// number.
inline bool ParseContentLength(std::string_view value, uint64_t& length) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                            value.back() == '\n')) {
    value.remove_suffix(1);
  }
  if (value.empty()) return false;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t result = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    result = result > (kMax - digit) / 10 ? kMax : result * 10 + digit;
  }
  length = result;
  return true;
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
