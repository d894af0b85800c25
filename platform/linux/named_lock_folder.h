// Where the Linux named locks keep their lock files.
#pragma once

#include <string>

namespace platform {

// Folder that holds the lock files: $XDG_RUNTIME_DIR/vornhal; without that variable the
// user's runtime folder /run/user/<uid>/vornhal when it is a real folder of this user (so a
// start with and one without the variable meet the same locks); only else a private folder
// under the temporary folder.
std::string NamedLockFolder();
// The same with the per-user runtime folders looked for under runUserRoot in place of /run/user.
std::string NamedLockFolder(const std::string& runUserRoot);

}  // namespace platform
