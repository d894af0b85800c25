// Where the log lives when VRH_LOG_DIR does not say: a folder of the user's own, never one
// shared with other users.
#pragma once

#include <functional>
#include <optional>
#include <string>

using LogEnvironment = std::function<std::optional<std::string>(const std::string&)>;

// $XDG_STATE_HOME/vornhal/logs, else <home>/.local/state/vornhal/logs ("vornhal": the
// branding's log maker in small letters), where home is $HOME or, without it, accountHome
// (the account's home folder). Relative settings are ignored, as the XDG rules say; empty
// when no home is known (the program then runs without a log). On Windows: Vornhal/Logs (the
// maker as written) in the user's temporary folder.
std::string DefaultLogFolder(const LogEnvironment& environment, const std::string& accountHome);

