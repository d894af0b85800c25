#include "platform/common/zip_inflate.h"

namespace platform {

// This build inflates through libzip's own zlib path.
std::unique_ptr<RawInflater> MakeRawInflater() { return nullptr; }
bool HasRawInflater() { return false; }
const char* RawInflaterName() { return "libzip"; }

}  // namespace platform
