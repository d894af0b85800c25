// The ZIP reader on an archive libzip has opened; how the archive file is opened (its path's
// text form) is each system's own.
#pragma once

#include <zip.h>

#include <memory>

#include "platform/zip_reader.h"

namespace platform {

// Takes ownership of archive.
std::unique_ptr<ZipReader> MakeLibzipReader(zip_t* archive);

}  // namespace platform
