/*
 * Turns the path of a page request into a regular file under a given folder, and picks a content
 * type from a file name's extension. The request path is percent-decoded and checked as text, one
 * component at a time, before it is joined to the folder. The file system then resolves the
 * result, so a symbolic link is judged by where it leads. A refusal at any step gives an empty
 * result without a reason.
 */
#include "platform/page_files.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string_view>

#include "base/text.h"

namespace platform {

namespace {

std::optional<std::string> RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

}  // namespace

std::optional<std::string> ResolvePageFile(const std::string& folder, const std::string& requestPath) {
  const auto decoded = StrictPercentDecoded(requestPath);
  if (!decoded || decoded->empty() || decoded->front() != '/') return std::nullopt;
  // Each component must be a plain name: no "..", no ".", no NUL, no backslash.
  for (size_t start = 1; start <= decoded->size();) {
    size_t end = decoded->find('/', start);
    if (end == std::string::npos) end = decoded->size();
    const std::string_view part(decoded->data() + start, end - start);
    // An empty component is refused as well. For "/a/" the loop runs once more with start 3, equal
    // to the size, so a trailing slash, a doubled slash and "/" alone all fail. A NUL would cut
    // the path short in RealPath, which passes a C string.
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos ||
        part.find('\\') != std::string_view::npos) {
      return std::nullopt;
    }
    start = end + 1;
  }

  const auto root = RealPath(folder);
  if (!root) return std::nullopt;
  const auto real = RealPath(*root + *decoded);
  // Both paths are resolved, so comparing prefixes is meaningful. The '/' after the prefix keeps
  // "/srv/pages-old/x" out when the root is "/srv/pages"; the size test comes first so that this
  // index exists.
  if (!real || real->size() <= root->size() || real->compare(0, root->size(), *root) != 0 ||
      (*real)[root->size()] != '/') {
    return std::nullopt;
  }
  struct stat info {};
  if (stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return real;
}

std::string PageContentType(const std::string& fileName) {
  struct Type {
    const char* extension;
    const char* contentType;
  };
  static constexpr Type kTypes[] = {
      {"html", "text/html; charset=utf-8"},   {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},     {"json", "application/json; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},   {"svg", "image/svg+xml"},
      {"png", "image/png"},                   {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},                 {"gif", "image/gif"},
      {"webp", "image/webp"},                 {"ico", "image/x-icon"},
      {"woff", "font/woff"},                  {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},                    {"otf", "font/otf"},
      {"wasm", "application/wasm"},           {"map", "application/json; charset=utf-8"},
      {"mp4", "video/mp4"},                   {"webm", "video/webm"},
  };
  const auto slash = fileName.find_last_of('/');
  const auto dot = fileName.find_last_of('.');
  // The dot must belong to the last component: in "a.b/readme" it precedes the slash, so the
  // default type is returned.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    const std::string extension = ToLowerAscii(fileName.substr(dot + 1));
    for (const Type& type : kTypes) {
      if (extension == type.extension) return type.contentType;
    }
  }
  return "application/octet-stream";
}

}  // namespace platform
