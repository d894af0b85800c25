// Opening files without following a junction or symbolic link at the last component.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "platform/windows/win_handle.h"

namespace platform {

// CreateFileW on the link itself rather than its target; the result is kept only when it is a
// plain file on disk (no folder, link, device or pipe). error: 0 or the Windows system error
// code (5 for anything that is not a plain file).
UniqueHandle OpenPlainFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD& error);

// The name's own attributes say it is a junction or link. Asked besides the opened handle:
// Wine opens the target of a Unix link even when told not to, and only the name shows the link.
bool IsLinkByName(const std::wstring& path);

// WriteFile until every byte is written; 0 or the Windows system error code.
DWORD WriteWhole(HANDLE file, const void* data, size_t size);

}  // namespace platform
