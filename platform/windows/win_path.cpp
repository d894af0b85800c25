/*
 * Turns the program's UTF-8 paths into UTF-16 with backslashes, then adds the long-path prefix
 * where it is wanted and possible. The slashes must be converted first, because Win32 does not
 * translate "/" in a path that starts with "\\?\".
 */
#include "platform/windows/win_path.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/wide_text.h"

namespace platform {

namespace {

bool HasDotComponent(const std::wstring& path) {
  size_t start = 0;
  while (start <= path.size()) {
    // Without a further separator the part runs to the end of the path, and start then passes
    // size(), which ends the loop.
    const size_t end = std::min(path.find(L'\\', start), path.size());
    const std::wstring_view part(path.data() + start, end - start);
    if (part == L"." || part == L"..") return true;
    start = end + 1;
  }
  return false;
}

std::wstring WithLongPrefix(std::wstring path, bool always) {
  // Below the classic limit less the room CreateDirectoryW keeps for an 8.3 name.
  constexpr size_t kClassicLimit = MAX_PATH - 12;
  // The prefix turns off the resolving of "." and "..", so such a path stays as it is, even when
  // too long.
  if ((!always && path.size() < kClassicLimit) || path.rfind(L"\\\\?\\", 0) == 0 || HasDotComponent(path)) return path;
  const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
  if (drive) return L"\\\\?\\" + path;
  const bool unc = path.rfind(L"\\\\", 0) == 0 && path.size() > 2 && path[2] != L'.' && path[2] != L'?';
  // "\\server\share\a" becomes "\\?\UNC\server\share\a".
  if (unc) return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

}  // namespace

std::wstring WideBackslashes(std::string_view path) {
  std::wstring wide = Utf8ToWide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

std::wstring WidePath(std::string_view path) { return WithLongPrefix(WideBackslashes(path), false); }

std::wstring WideTreePath(std::string_view path) { return WithLongPrefix(WideBackslashes(path), true); }

std::string ForwardSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace platform
