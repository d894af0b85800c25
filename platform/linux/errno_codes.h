// errno values as the Windows system error codes the program reports.
#pragma once

#include <cstdint>

namespace platform {

uint32_t WindowsErrorFromErrno(int error);

}  // namespace platform
