// Folder queries and removal for the work folders. Failures are Windows system error codes.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// True when path names a folder (symbolic links followed).
bool IsFolder(const std::string& path);

// Removes path and everything below it. A symbolic link is removed itself, never followed.
// 0 when nothing is left (also when path did not exist).
uint32_t RemoveFolderTree(const std::string& path);

}  // namespace platform
