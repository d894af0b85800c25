// GoogleTest prints an ErrorValue as its three fields when an expectation on one fails.
#pragma once

#include <ostream>

#include "base/error_value.h"

inline void PrintTo(const ErrorValue& error, std::ostream* out) {
  *out << "{code " << error.code << ", system " << error.system << ", kind " << static_cast<int>(error.kind) << "}";
}
