#include "platform/folder_tree.h"

#include <filesystem>
#include <system_error>

#include "platform/linux/errno_codes.h"
#include "platform/work_folder.h"

namespace platform {

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

uint32_t RemoveFolderTree(const std::string& path) {
  std::error_code error;
  // remove_all removes links themselves and does not descend through them.
  std::filesystem::remove_all(path, error);
  if (error && error != std::errc::no_such_file_or_directory) return WindowsErrorFromErrno(error.value());
  ReleaseWorkFolder(path);  // gone: its mark has nothing left to guard
  return 0;
}

}  // namespace platform
