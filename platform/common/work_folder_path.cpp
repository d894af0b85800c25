// Which paths are work folders: the temporary folder joined with one "{GUID}" component, the
// same rule for the marks of every system.
#include <cctype>
#include <string_view>

#include "platform/system.h"
#include "platform/work_folder.h"

namespace platform {
namespace {

bool IsGuidComponent(const std::string& name) {
  if (name.size() != 38 || name.front() != '{' || name.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    const char c = name[i];
    if (dash ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

bool IsWorkFolderPath(const std::string& path) {
  std::string forward = path;
#ifdef _WIN32
  // Windows takes "\" between components too; the temporary folder is stored with "/".
  for (char& c : forward) c = c == '\\' ? '/' : c;
#endif
  const size_t slash = forward.rfind('/');
  return slash != std::string::npos && forward.substr(0, slash) == TempFolder() &&
         IsGuidComponent(forward.substr(slash + 1));
}

std::optional<std::string> FolderOfMark(const std::string& markName, const std::string& markText) {
  constexpr std::string_view kMarkSuffix = ".lock";
  if (!markName.ends_with(kMarkSuffix)) return std::nullopt;
  const std::string guid = markName.substr(0, markName.size() - kMarkSuffix.size());
  if (!IsGuidComponent(guid)) return std::nullopt;
  // Compared whole, byte for byte: a text with a zero byte, another folder before the GUID,
  // or "." and ".." components never matches.
  std::string folder = TempFolder() + "/" + guid;
  if (markText != folder) return std::nullopt;
  return folder;
}

}  // namespace platform
