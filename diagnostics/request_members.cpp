/*
 * Reads optional members from a JSON request, using the fallback when the value is not an object
 * or lacks the key. A member that is present but null is not missing: it throws.
 */
#include "diagnostics/request_members.h"

#include <cmath>
#include <stdexcept>
#include <string>

int32_t Int32Member(const Json& object, const char* key, int32_t fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  // is_number_integer is also true for unsigned values, so they are kept out here and read as
  // uint64_t below.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    return static_cast<int32_t>(it->get<int64_t>());
  }
  if (it->is_number_unsigned()) return static_cast<int32_t>(it->get<uint64_t>());
  if (it->is_number_float()) {
    // Cutting the fraction comes before the range test, so 2147483647.9 is accepted as 2147483647
    // while 2147483648.0 throws.
    const double value = std::trunc(it->get<double>());
    if (std::isfinite(value) && value >= INT32_MIN && value <= INT32_MAX) return static_cast<int32_t>(value);
    throw std::out_of_range("\"" + std::string(key) + "\" is out of range");
  }
  // The JSON library's own error, with its usual text (booleans included, which it would convert).
  throw Json::type_error::create(302, std::string("type must be number, but is ") + it->type_name(), &*it);
}

bool BoolMember(const Json& object, const char* key, bool fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  return it->get<bool>();
}
