/*
 * Rebuilds an archive entry name as a clean relative path, one component at a time, and refuses
 * the whole name as soon as it could leave the destination.
 */
#include "install/entry_names.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<std::string> RelativeEntryPath(const std::string& name) {
  if (name.empty() || IsSeparator(name.front())) return std::nullopt;
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') return std::nullopt;

  std::string relative;
  size_t start = 0;
  // "a\.\b//c" gives "a/b/c", and "." gives "".
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string component = name.substr(start, end - start);
    // Not resolved against earlier components: "a/../b" is refused too.
    if (component == "..") return std::nullopt;
    if (!component.empty() && component != ".") {
      if (!relative.empty()) relative += '/';
      relative += component;
    }
    start = end + 1;
  }
  return relative;
}
