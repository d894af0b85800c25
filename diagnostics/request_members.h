// Reading typed members of a page request: a missing member takes its default, a member of
// another JSON type throws (the actions turn that into their error reply).
#pragma once

#include <cstdint>

#include "base/json_text.h"

// A JSON number taken as a signed 32-bit integer (integers wrap, fractions are cut off);
// throws Json::type_error for other types and std::out_of_range for fractions out of range.
int32_t Int32Member(const Json& object, const char* key, int32_t fallback);

// Throws Json::type_error when present and not a boolean.
bool BoolMember(const Json& object, const char* key, bool fallback);
