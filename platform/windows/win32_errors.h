// Windows system error codes as error values: the code is what the program reports, and the
// same number stays beside it as the system's own.
#pragma once

#include <windows.h>

#include "base/error_value.h"

namespace platform {

// 0 is success.
inline ErrorValue ErrorFromWin32(DWORD error) { return SystemError(error, error); }

// A call that failed: its error, or ERROR_GEN_FAILURE when the system gave none.
inline ErrorValue FailureFromWin32(DWORD error) { return ErrorFromWin32(error != 0 ? error : ERROR_GEN_FAILURE); }

// The calling thread's GetLastError as a value.
inline ErrorValue LastWin32Error() { return ErrorFromWin32(GetLastError()); }

}  // namespace platform
