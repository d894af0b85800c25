// Paths with "/" separators, as the program stores and reports them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Everything before the last "/": "/" for a name right under the root, "" for a path
// without any "/" (a bare name has no folder part).
std::string ParentFolder(std::string_view path);
// Everything after the last "/": the whole path when it has none, "" when it ends in one.
std::string LeafName(std::string_view path);

// name below folder, one "/" between them; name itself when it is absolute ("/x", or a drive
// form "C:/x" as Windows writes one) or folder is empty.
std::string JoinedPath(std::string_view folder, std::string_view name);

// A path for std::filesystem from the program's UTF-8 text: the plain string constructor would
// read the bytes in the ANSI code page on Windows.
inline std::filesystem::path Utf8Path(std::string_view path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}
