// The file name a download is saved under, taken from the page's "archive_name".
#pragma once

#include <string>

// The last component, with "/" and "\" both separating and a drive prefix ("C:") dropped:
// "sub\setup.zip" and "C:\x\setup.zip" give "setup.zip". Empty when no usable name is left
// (empty, ".", "..", or holding control characters).
std::string ArchiveFileName(const std::string& archiveName);
