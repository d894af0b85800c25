// Work folders ($TMPDIR/{GUID}) are marked as in use by the process that made them, with a
// lock the kernel drops when that process ends however it ends. A later run removes the
// folders whose owner has gone (a crash, a kill) and never one whose owner still runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// True when path is the temporary folder joined with one "{GUID}" component.
bool IsWorkFolderPath(const std::string& path);

// The only folder a sweep may remove for the mark file markName ("{GUID}.lock") whose text is
// markText: this program's temporary folder joined with that GUID, and only when the text
// names exactly that folder. Nothing for any other name or text.
std::optional<std::string> FolderOfMark(const std::string& markName, const std::string& markText);

// Marks folder, which this process has just made, as its own until the process ends or the
// folder is released. Without a place for the marks (no runtime, state or home folder) the
// folder goes unmarked and is never removed by another run.
void MarkWorkFolderInUse(const std::string& folder);

// Drops this process's mark of folder (once the folder is gone).
void ReleaseWorkFolder(const std::string& folder);

// Removes every marked work folder whose owner has gone, with its mark; the folders removed.
std::vector<std::string> RemoveAbandonedWorkFolders();

}  // namespace platform
