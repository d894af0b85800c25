/*
 * Splits and joins paths purely as text around "/", without asking the file system or resolving
 * "." and "..".
 */
#include "base/paths.h"

std::string ParentFolder(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

std::string LeafName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string JoinedPath(std::string_view folder, std::string_view name) {
  // The length test comes first to keep the indexing in range; "C:x" has no separator after its
  // colon and is joined like a relative name.
  const bool drive = name.size() >= 3 && name[1] == ':' && (name[2] == '/' || name[2] == '\\') &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (folder.empty() || name.starts_with('/') || drive) return std::string(name);
  std::string joined(folder);
  if (joined.back() != '/') joined += '/';
  return joined.append(name);
}
