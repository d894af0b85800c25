// Compact JSON text as every reply and stored document uses it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::json;

// No spaces, keys in byte order, non-ASCII as UTF-8 bytes. Bytes that are not valid UTF-8
// come out as U+FFFD instead of throwing: reports are built on worker threads.
std::string ToCompactJson(const Json& value);

// The string member key of an object, or fallback when it is missing. Throws
// Json::type_error when the member is present with another type (the actions catch it).
std::string StringMember(const Json& object, const char* key, const std::string& fallback = "");
