// A look at an archive's central directory before libzip opens it: entries whose data overlap
// (the construction of zip bombs that make one local record serve many entries), and names
// marked as UTF-8 that are not, which libzip would refuse the whole archive for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/common/archive_file.h"

namespace platform {

struct CentralDirectoryFacts {
  // Two entries share bytes of the file, or an entry runs into the central directory; or the
  // directory libzip would read cannot be told for sure. Either way the archive must not be
  // opened.
  bool overlapping = false;
  // Entries (by index) whose name carries the UTF-8 flag without being UTF-8, and the file
  // offsets of their central records' flag fields.
  std::vector<uint64_t> badNameEntries;
  std::vector<uint64_t> badNameFlagOffsets;
  // Where each entry's data starts (after its local record's name and extra fields), by index;
  // kUnknownDataOffset where no local record could be read there.
  std::vector<uint64_t> dataOffsets;
};

constexpr uint64_t kUnknownDataOffset = UINT64_MAX;

// False only for a file shorter than an end record. An archive where no end record leads to a
// central directory that can be read, where two lead to different ones (libzip might take
// either), or whose directory is too large to read whole counts as overlapping.
bool ReadCentralDirectoryFacts(const ArchiveFile& file, uint64_t fileSize, CentralDirectoryFacts& facts);

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(const unsigned char* text, size_t length);

}  // namespace platform
