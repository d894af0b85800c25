// The one conversion between the program's UTF-8 text and the UTF-16 text of Win32 calls.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Empty in, empty out. Invalid sequences become U+FFFD, as the system's converter writes them.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace platform
