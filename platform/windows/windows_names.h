// Which names a Windows folder can hold so that ordinary programs open them again.
#pragma once

#include <string_view>

namespace platform {

// False for a name the "\\?\" form would create but no ordinary program could open back: a
// device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$) with or without an
// extension ("nul.tar.gz"), a name ending in a dot or a space, and one holding a control
// character or one of < > : " / \ | ? *. "." and ".." are no names either.
bool IsNameWindowsHolds(std::string_view name);

}  // namespace platform
