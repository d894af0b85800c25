/*
 * Reduces the name a page gives to its last path component, or to an empty string, which
 * DoDownload refuses.
 */
#include "download/archive_name.h"

#include <cctype>

std::string ArchiveFileName(const std::string& archiveName) {
  std::string name = archiveName;
  const size_t separator = name.find_last_of("/\\");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  // Needed after the separator cut as well: "C:setup.zip" holds no separator and becomes
  // "setup.zip" here.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) name.erase(0, 2);
  if (name == "." || name == "..") return {};
  for (unsigned char c : name) {
    if (c < 0x20) return {};  // control characters (NUL above all) make no file name
  }
  return name;
}
