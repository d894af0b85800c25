// Reading a small secret from a file that no one but its owner may read.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class SecretFileStatus {
  kRead,
  kUnreadable,    // missing, not a regular file, or a read error
  kNotOwnerOnly,  // another user owns it, or its group or others have any access
  kTooLarge,
};

// Reads the whole file when it is a regular file of this user with no group or other access
// and at most maxBytes long.
SecretFileStatus ReadOwnerOnlyFile(const std::string& path, size_t maxBytes, std::string& text);

}  // namespace platform
