// Small operating-system services shared by every subsystem.
#pragma once

#include <optional>
#include <string>

#include "base/error_value.h"

namespace platform {

// The system temporary folder: $TMPDIR when set, else /tmp; no trailing separator. On Windows
// the folder GetTempPathW names, with "/" between its components.
std::string TempFolder();

// Full path of the running program file; on Windows with "/" between its components.
std::string ProgramPath();

// A new GUID in registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case),
// or "00000000-0000-0000-0000-000000000000" when none can be generated.
std::string NewGuidText();

// The value of an environment variable, or nothing when unset.
std::optional<std::string> GetEnv(const std::string& name);
// Where no time zone is named, names the system's own (the same zone), so that a conversion to
// local time does not check the zone file again each time: libzip makes one per entry as it
// opens an archive. Called first thing in main, before any thread starts.
void PinLocalTimeZone();
// On Windows every DLL the program loads by name comes from the system folder, never from the
// program's own folder (a user's Downloads) or the current one, and the delay-loaded system
// DLLs (bcrypt, dwmapi, winhttp) are loaded from there on their first call. Called first thing
// in main, before any of them is used. Nothing to do elsewhere.
void RestrictLibrarySearch();

// Standard output carries this program's own bytes as written: a line ends in "\n" on every
// system (a Windows text stream would write "\r\n"), and a program it starts never writes
// there (Linux's process layer gives a child our standard error as its output; on Windows the
// standard-output handle a child may take over becomes our standard error, while this
// program's stdout stream keeps the original). Called first thing, before anything is written.
void KeepStandardOutputForScripts();

// The home folder the account database names for this user (not $HOME); empty when none.
std::string AccountHomeFolder();

// Creates folder and every missing parent; folders this creates are the user's alone. An
// existing folder counts only when it is a real folder (no symbolic link) owned by this user. On Windows
// new folders take the access of the folder above (private below the user's profile) and the
// last one must not be a junction or symbolic link.
// A work folder it creates ($TMPDIR/{GUID}) is marked as in use by this process
// (platform/work_folder.h). Fails with the system's error where it stopped (an existing name it
// refuses: 80 or 183, "already exists").
ErrorValue MakePrivateFolder(const std::string& folder);

}  // namespace platform
