// Paths with "/" separators, as the program stores and reports them.
#pragma once

#include <string>
#include <string_view>

// Everything before the last "/": "/" for a name right under the root, "" for a path
// without any "/" (a bare name has no folder part).
std::string ParentFolder(std::string_view path);
