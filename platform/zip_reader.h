// ZIP reader layer: an archive's central directory, its entries' statistics, and the streamed
// extraction of one entry through a write callback with its CRC-32 checked at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct ZipEntryStat {
  std::string name;  // as stored, in UTF-8; never cut
  uint64_t uncompressedSize = 0;
  uint64_t compressedSize = 0;
  uint32_t crc32 = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated
  bool encrypted = false;
  // The name ends with "/" or "\\" (as some Windows tools write folders), or the DOS folder
  // attribute (0x10) is set.
  bool isFolder = false;
  // The name is marked as UTF-8 but is not: the entry cannot be written (name holds the bytes
  // read as code page 437, for the reports).
  bool nameUnreadable = false;
  // Unix file-type and permission bits, when the archive was made on a Unix system.
  std::optional<uint32_t> unixMode;
  bool isSymbolicLink = false;
};

enum class ZipExtractStatus {
  kOk,
  kWriteRefused,     // the callback accepted fewer bytes than it was given
  kUnsupported,      // a method other than stored and deflated, or encryption
  kCorrupt,          // bad header, bad compressed stream, CRC-32 or size mismatch
  kReadError,        // the archive could not be read
};

// Chunks of one entry's uncompressed data, in order; returns the number of bytes accepted.
using ZipWriteCallback = std::function<size_t(const void* data, size_t length)>;

class ZipReader {
 public:
  // Nothing when the file is missing, unreadable, shorter than an end record (22 bytes) or
  // has no valid central directory.
  static std::unique_ptr<ZipReader> Open(const std::string& path);

  virtual ~ZipReader() = default;
  virtual uint64_t EntryCount() const = 0;
  // False when the entry's statistics cannot be read.
  virtual bool Stat(uint64_t index, ZipEntryStat& stat) const = 0;
  virtual ZipExtractStatus Extract(uint64_t index, const ZipWriteCallback& write) = 0;
  // Threads that may extract entries at once through ExtractOnLane, each with its own lane
  // number below this (1 when Extract is the only way); not mixed with Extract on one reader.
  virtual size_t Lanes() const = 0;
  // Any entry, on the calling thread: lane 0 may go through Extract's own decoding ahead, which
  // wants the entries in order. stat: what Stat gave for index (so the lanes need not ask
  // again, each waiting for the others).
  virtual ZipExtractStatus ExtractOnLane(size_t lane, uint64_t index, const ZipEntryStat& stat,
                                         const ZipWriteCallback& write) = 0;
};

// At most maxBytes from the start of the file at path (empty when it cannot be read): what a
// file that is no archive holds instead, such as the web page a network login put in its place.
std::string ReadFileStart(const std::string& path, size_t maxBytes);

// Which inflater the build uses for deflated entries ("ISA-L" or "libzip").
const char* ZipInflaterName();

}  // namespace platform
