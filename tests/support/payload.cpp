/*
 * Decodes Base64 without calling the encoder under test, and uses that to read the JSON record out
 * of a posted script.
 */
#include "tests/support/payload.h"

#include <cstdint>

std::string Base64Decode(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto value = kAlphabet.find(c);
    if (value == std::string::npos) return {};
    // For "Zg==" the values 25 and 32 make 12 bits; the top 8 give 102, 'f', and the 4 left over
    // are dropped.
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

nlohmann::json DecodeScriptRecord(const std::string& script) {
  const auto open = script.find("('");
  const auto close = script.rfind("')");
  if (open == std::string::npos || close == std::string::npos || close < open) return nlohmann::json::value_t::discarded;
  const std::string payload = script.substr(open + 2, close - open - 2);
  // The false argument makes bad JSON a discarded value instead of an exception.
  return nlohmann::json::parse(Base64Decode(payload), nullptr, false);
}
