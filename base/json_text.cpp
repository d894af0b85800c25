/*
 * Writes JSON on one line and reads string members; a value that isn't an object gives the
 * fallback too.
 */
#include "base/json_text.h"

std::string ToCompactJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string StringMember(const Json& object, const char* key, const std::string& fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  return it->get<std::string>();
}
