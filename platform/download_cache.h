// The per-user folder where unfinished direct downloads wait for a later run: each one's
// partial file beside a small record of the server's validators (download/resume_store.h).
// Failures are Windows system error codes.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The folder, made when missing and this user's alone ("/" between its components):
// $XDG_CACHE_HOME/vornhal/downloads, else ~/.cache/vornhal/downloads on Linux;
// %LOCALAPPDATA%\Vornhal\Downloads on Windows. Empty when the system names no such place or
// it cannot be made private.
std::string DownloadCacheFolder();

// Gives path the contents text whole or not at all: a fresh file beside it, flushed to disk,
// then renamed over it. Readable by this user only (on Windows: the folder's access).
uint32_t ReplaceFileWhole(const std::string& path, const std::string& text);

}  // namespace platform
