// Paths at the Win32 boundary: the program's UTF-8 paths, with "/" or "\" between their
// components, turned into the UTF-16 form the calls take.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline bool IsPathSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// UTF-16 with "\" as the only separator, as command lines and current folders take it.
std::wstring WideBackslashes(std::string_view path);

// The same for file-system calls: a path too long for the classic limit gets the
// "\\?\" prefix when it is absolute and plain (no "." or ".." components).
std::wstring WidePath(std::string_view path);

// The "\\?\" form whenever the path is absolute and plain, whatever its length: for walks whose
// paths grow below it.
std::wstring WideTreePath(std::string_view path);

// "\" turned into "/": the form the program stores and reports.
std::string ForwardSlashes(std::string text);

}  // namespace platform
