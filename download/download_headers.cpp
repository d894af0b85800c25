/*
 * Builds the block as one string in which each header line ends in CRLF, so a caller can append a
 * further line directly.
 */
#include "download/download_headers.h"

#include "build_settings.h"

namespace {
constexpr char kBrowserUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/139.0.0.0 "
    "Safari/537.36 Edg/139.0.0.0";
}

std::string DownloadHeaders() {
  return std::string("User-Agent: ") + kBrowserUserAgent + "\r\nReferer: https://" + build_settings::kPageHost +
         "/\r\n";
}
