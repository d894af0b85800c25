// The ZIP reader on an archive libzip has opened; how the archive file is opened (its path's
// text form) is each system's own.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/common/archive_file.h"
#include "platform/zip_reader.h"

namespace platform {

// The archive file read directly, outside libzip and its lock: the small deflated entries' bytes
// (the raw inflater checks their size and CRC-32). file must outlive the reader (libzip's
// source owns it); dataOffsets as CentralDirectoryFacts has them, for the directory libzip read.
struct DirectEntryData {
  const ArchiveFile* file = nullptr;
  std::vector<uint64_t> dataOffsets;
};

// Takes ownership of archive. badNames: the entries (ascending) whose names are marked UTF-8
// but are not, which fail as unreadable. lanes: threads that may extract at once through
// ExtractOnLane; 0 leaves every entry to Extract and its decoding ahead.
std::unique_ptr<ZipReader> MakeLibzipReader(zip_t* archive, std::vector<uint64_t> badNames, size_t lanes,
                                            DirectEntryData direct = {});

}  // namespace platform
