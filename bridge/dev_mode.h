#pragma once

// True when VRH_IS_DEV, else VORNHAL_DEBUG, holds 1 to 31 UTF-16 characters that begin
// with the digit 1 or equal "true" in any letter case.
bool IsDevModeEnabled();
