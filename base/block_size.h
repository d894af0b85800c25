// The block file data moves in: what a download writes and hashes at a time, what the HTTP
// layers read ahead of their reader, what an extraction's write-behind hands over.
#pragma once

#include <cstddef>

inline constexpr size_t kDataBlockBytes = 262144;
