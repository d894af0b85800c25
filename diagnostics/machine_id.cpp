#include "diagnostics/machine_id.h"

#include "base/text.h"
#include "platform/system_info.h"

std::string NormaliseMachineGuid(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') result += c;
  }
  return ToLowerAscii(result);
}

std::string ReadMachineGuid() {
  const auto text = platform::ReadMachineIdText();
  // A failed read and an identifier made of white space alone both end as an empty string.
  return text ? NormaliseMachineGuid(*text) : std::string();
}

std::string DigestHex(const std::optional<std::array<uint8_t, 32>>& digest) {
  if (!digest) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (const uint8_t byte : *digest) {
    // The high half of the byte comes first: 0xA7 gives "a7".
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}
