// The ZIP reader on an archive libzip has opened; how the archive file is opened (its path's
// text form) is each system's own.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/zip_reader.h"

namespace platform {

// Takes ownership of archive. badNames: the entries (ascending) whose names are marked UTF-8
// but are not, which fail as unreadable. lanes: threads that may extract at once through
// ExtractOnLane; 0 leaves every entry to Extract and its decoding ahead.
std::unique_ptr<ZipReader> MakeLibzipReader(zip_t* archive, std::vector<uint64_t> badNames, size_t lanes);

}  // namespace platform
