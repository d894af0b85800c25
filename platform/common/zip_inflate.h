// The inflater of deflated entries when the build has a faster one than libzip's own: it
// takes an entry's raw compressed bytes and checks the result's size and CRC-32 itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/zip_reader.h"

namespace platform {

// Fills buffer with up to size raw bytes; 0 at the end of the entry, -1 on a read error.
using RawRead = std::function<int64_t(void* buffer, size_t size)>;

class RawInflater {
 public:
  virtual ~RawInflater() = default;
  virtual ZipExtractStatus Inflate(const RawRead& read, uint64_t declaredSize, uint32_t declaredCrc,
                                   const ZipWriteCallback& write) = 0;
};

// Nothing when the build inflates through libzip.
std::unique_ptr<RawInflater> MakeRawInflater();
bool HasRawInflater();
const char* RawInflaterName();

}  // namespace platform
