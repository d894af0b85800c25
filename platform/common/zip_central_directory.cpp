#include "platform/common/zip_central_directory.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace platform {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxComment = 0xFFFF;
constexpr uint16_t kUtf8Flag = 0x0800;
constexpr uint16_t kZip64ExtraId = 0x0001;
// A central directory larger than this is not read whole; libzip judges such an archive alone.
constexpr uint64_t kMaxCentralDirectory = 1ull << 30;

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }
uint64_t U64(const unsigned char* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

bool ReadAt(const ArchiveFile& file, uint64_t offset, void* buffer, size_t size) {
  auto* next = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const int64_t n = file.ReadAt(next, size, offset);
    if (n <= 0) return false;
    next += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

struct Directory {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t entries = 0;
};

bool operator==(const Directory& a, const Directory& b) {
  return a.offset == b.offset && a.size == b.size && a.entries == b.entries;
}

// The directory the end record at endOffset leads to (through its ZIP64 records when a locator
// stands before it), when it lies inside the file and begins with a central record (or is
// empty). Looser than libzip, never stricter: every record libzip could take passes.
std::optional<Directory> DirectoryOfEndRecord(const ArchiveFile& file, uint64_t fileSize, uint64_t endOffset,
                                              const unsigned char* end) {
  Directory directory{U32(end + 16), U32(end + 12), U16(end + 10)};
  unsigned char locator[kZip64LocatorSize];
  if (endOffset >= kZip64LocatorSize && ReadAt(file, endOffset - kZip64LocatorSize, locator, sizeof locator) &&
      U32(locator) == kZip64LocatorSignature) {
    unsigned char end64[kZip64EndSize];
    if (!ReadAt(file, U64(locator + 8), end64, sizeof end64) || U32(end64) != kZip64EndSignature) return std::nullopt;
    directory = {U64(end64 + 48), U64(end64 + 40), U64(end64 + 32)};
  }
  if (directory.offset > fileSize || directory.size > fileSize - directory.offset) return std::nullopt;
  if (directory.entries == 0) return directory;
  unsigned char first[4];
  if (directory.size < kCentralSize || !ReadAt(file, directory.offset, first, sizeof first) ||
      U32(first) != kCentralSignature) {
    return std::nullopt;
  }
  return directory;
}

// libzip takes the first end record of the file's last 64 KiB that leads to a directory it can
// read, or among several the one it finds most consistent: a second record (hidden in the
// comment, say) could make it read another directory than a check that takes the last one.
// So every record that could be taken is found, and unless they all lead to one directory the
// archive is not opened.
bool FindDirectory(const ArchiveFile& file, uint64_t fileSize, Directory& directory) {
  if (fileSize < kEndSize) return false;
  const uint64_t tail = std::min<uint64_t>(fileSize, kEndSize + kMaxComment + kZip64LocatorSize);
  std::string buffer(tail, '\0');
  if (!ReadAt(file, fileSize - tail, buffer.data(), tail)) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
  std::optional<Directory> found;
  for (size_t at = 0; at + kEndSize <= tail; ++at) {
    const unsigned char* end = bytes + at;
    if (U32(end) != kEndSignature || at + kEndSize + U16(end + 20) > tail) continue;
    const std::optional<Directory> candidate = DirectoryOfEndRecord(file, fileSize, fileSize - tail + at, end);
    if (!candidate) continue;
    if (found && !(*found == *candidate)) return false;
    found = candidate;
  }
  if (!found || found->size > kMaxCentralDirectory) return false;
  directory = *found;
  return true;
}

// Local records read in the archive's order: small entries' records lie close together, so one
// read of a block serves many of them.
class LocalRecordReader {
 public:
  explicit LocalRecordReader(const ArchiveFile& file) : file_(file) {}

  bool Read(uint64_t offset, unsigned char* record, size_t size) {
    if (offset < start_ || offset + size > start_ + length_) {
      block_.resize(kBlockSize);
      length_ = 0;
      size_t filled = 0;
      while (filled < block_.size()) {
        const int64_t n = file_.ReadAt(block_.data() + filled, block_.size() - filled, offset + filled);
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
      }
      start_ = offset;
      length_ = filled;
      if (size > length_) return false;
    }
    std::copy_n(block_.data() + (offset - start_), size, record);
    return true;
  }

 private:
  static constexpr size_t kBlockSize = 64 * 1024;
  const ArchiveFile& file_;
  std::vector<unsigned char> block_;
  uint64_t start_ = 0;
  uint64_t length_ = 0;
};

// The bytes of the file one entry's local record and data take, as far as they can be read, and
// where its data starts (kUnknownDataOffset without a local record).
std::pair<uint64_t, uint64_t> ExtentOf(LocalRecordReader& reader, uint64_t localOffset, uint64_t compressedSize,
                                       uint64_t& dataOffset) {
  unsigned char local[kLocalSize];
  uint64_t header = kLocalSize;
  dataOffset = kUnknownDataOffset;
  if (reader.Read(localOffset, local, sizeof local) && U32(local) == kLocalSignature) {
    header += U16(local + 26) + U16(local + 28);
    dataOffset = localOffset + header;
  }
  return {localOffset, localOffset + header + compressedSize};
}

}  // namespace

bool IsValidUtf8(const unsigned char* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    const unsigned char lead = text[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    uint32_t code;
    uint32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (length - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (text[i + k] & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

namespace {

bool ReadFacts(const ArchiveFile& file, uint64_t fileSize, CentralDirectoryFacts& facts) {
  facts = CentralDirectoryFacts{};
  Directory directory;
  if (!FindDirectory(file, fileSize, directory)) return false;
  std::string buffer(directory.size, '\0');
  if (!ReadAt(file, directory.offset, buffer.data(), buffer.size())) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());

  std::vector<std::pair<uint64_t, uint64_t>> extents;
  LocalRecordReader locals(file);
  size_t at = 0;
  for (uint64_t index = 0; index < directory.entries; ++index) {
    if (buffer.size() - at < kCentralSize || U32(bytes + at) != kCentralSignature) return false;
    const unsigned char* record = bytes + at;
    const uint16_t flags = U16(record + 8);
    uint64_t compressedSize = U32(record + 20);
    const uint64_t uncompressedSize = U32(record + 24);
    const size_t nameLength = U16(record + 28);
    const size_t extraLength = U16(record + 30);
    const size_t commentLength = U16(record + 32);
    uint64_t localOffset = U32(record + 42);
    if (buffer.size() - at - kCentralSize < nameLength + extraLength + commentLength) return false;
    const unsigned char* name = record + kCentralSize;

    // Sizes and offset too large for their fields are in the ZIP64 extra field, in this order.
    const bool bigUncompressed = uncompressedSize == 0xFFFFFFFF;
    const bool bigCompressed = compressedSize == 0xFFFFFFFF;
    const bool bigOffset = localOffset == 0xFFFFFFFF;
    for (const unsigned char* extra = name + nameLength; extra + 4 <= name + nameLength + extraLength;) {
      const uint16_t id = U16(extra);
      const uint16_t size = U16(extra + 2);
      const unsigned char* field = extra + 4;
      const unsigned char* fieldEnd = field + size;
      if (fieldEnd > name + nameLength + extraLength) break;
      if (id == kZip64ExtraId) {
        if (bigUncompressed && field + 8 <= fieldEnd) field += 8;
        if (bigCompressed && field + 8 <= fieldEnd) compressedSize = U64(field), field += 8;
        if (bigOffset && field + 8 <= fieldEnd) localOffset = U64(field);
        break;
      }
      extra = fieldEnd;
    }

    if ((flags & kUtf8Flag) && !IsValidUtf8(name, nameLength)) {
      facts.badNameEntries.push_back(index);
      facts.badNameFlagOffsets.push_back(directory.offset + at + 8);
    }
    uint64_t dataOffset = kUnknownDataOffset;
    extents.push_back(ExtentOf(locals, localOffset, compressedSize, dataOffset));
    facts.dataOffsets.push_back(dataOffset);
    at += kCentralSize + nameLength + extraLength + commentLength;
  }

  std::sort(extents.begin(), extents.end());
  for (size_t i = 0; i < extents.size(); ++i) {
    const uint64_t limit = i + 1 < extents.size() ? extents[i + 1].first : directory.offset;
    if (extents[i].second > limit || extents[i].second < extents[i].first) {
      facts.overlapping = true;
      break;
    }
  }
  return true;
}

}  // namespace

bool ReadCentralDirectoryFacts(const ArchiveFile& file, uint64_t fileSize, CentralDirectoryFacts& facts) {
  if (fileSize < kEndSize) return false;
  if (ReadFacts(file, fileSize, facts)) return true;
  // Which directory libzip would read cannot be told: the archive must not be opened.
  facts = CentralDirectoryFacts{};
  facts.overlapping = true;
  return true;
}

}  // namespace platform
