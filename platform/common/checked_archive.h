// Opens an archive for libzip the same way on both systems; each system only opens the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/common/archive_file.h"
#include "platform/zip_reader.h"

namespace platform {

// Nothing when the central directory has entries that share bytes of the file (the
// construction of zip bombs: the archive is damaged, as unzip -t says too) or libzip cannot
// open it. Names marked as UTF-8 that are not fail as their own entries only. lanes: as
// MakeLibzipReader takes them.
std::unique_ptr<ZipReader> OpenCheckedArchive(std::unique_ptr<ArchiveFile> file, uint64_t size, size_t lanes);

}  // namespace platform
