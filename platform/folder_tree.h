// Folder queries and removal for the work folders. Failures are error values (a Windows system
// error code, errno or the Windows error beside it).
#pragma once

#include <cstdint>
#include <string>

#include "base/error_value.h"

namespace platform {

// True when path names a folder (symbolic links followed).
bool IsFolder(const std::string& path);

// Removes path and everything below it. A symbolic link is removed itself, never followed.
// Success when nothing is left (also when path did not exist).
ErrorValue RemoveFolderTree(const std::string& path);

}  // namespace platform
