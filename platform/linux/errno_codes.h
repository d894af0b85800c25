// errno values as the Windows system error codes the program reports.
#pragma once

#include <cstdint>

#include "base/error_value.h"

namespace platform {

uint32_t WindowsErrorFromErrno(int error);

// errno as a value: its Windows code, errno itself beside it (0 is success).
inline ErrorValue ErrorFromErrno(int error) { return SystemError(WindowsErrorFromErrno(error), error); }

}  // namespace platform
