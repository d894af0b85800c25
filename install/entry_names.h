// Judges archive entry names before anything is written for them.
#pragma once

#include <optional>
#include <string>

// The entry's path below the destination folder, components joined by "/", with "." and empty
// components dropped; "" for the destination itself. Nothing when the name could land outside
// the destination: an absolute name ("/" or "\" first), a drive prefix ("C:"), or a ".."
// component. Both "/" and "\" separate components, as they do in the archives' home system.
std::optional<std::string> RelativeEntryPath(const std::string& name);
