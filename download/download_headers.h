// The request headers both transfers send with every download request.
#pragma once

#include <string>

// The session's own user agent; the header block replaces it on each request.
inline constexpr char kDownloadSessionUserAgent[] = "Vornhal-Downloader/1.0";

// "User-Agent: ...\r\nReferer: https://<page host>/\r\n".
std::string DownloadHeaders();
