// UTF-8 inside the program, UTF-16 at every Win32 call: the one conversion of the Windows layers.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Invalid input sequences become U+FFFD; an empty input gives an empty output.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

}  // namespace platform
