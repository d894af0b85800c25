// Folders that only Administrators and SYSTEM may change, for files an elevated program loads
// or serves: the unelevated user (and any program of theirs) cannot swap a file inside.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// Creates the folder path, which must not exist yet (183 when it does), with an explicit,
// protected access list: full control for SYSTEM and Administrators, inherited by everything
// made inside, nothing from the parent. 0 or the Windows system error code.
DWORD CreateAdminOnlyFolder(const std::wstring& path);

// True when path (not followed if it is a link) belongs to SYSTEM, Administrators, this
// process's account or the owner this process gives what it creates: a folder one of this
// program's starts made, not one another account put there.
bool IsOwnedByAdministratorsOrThisProcess(const std::wstring& path);

}  // namespace platform
