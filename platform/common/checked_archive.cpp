#include "platform/common/checked_archive.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/common/libzip_reader.h"
#include "platform/common/zip_central_directory.h"

namespace platform {
namespace {

// libzip reads the archive through this source: from the file that was checked, with the
// UTF-8 flag cleared in the central records whose names are not UTF-8. libzip would refuse the
// whole archive for one such name; so it reads that name as code page 437, and the entry fails.
class PatchedFileSource {
 public:
  PatchedFileSource(std::unique_ptr<ArchiveFile> file, uint64_t size, std::vector<uint64_t> flagOffsets)
      : file_(std::move(file)), size_(size), flagOffsets_(std::move(flagOffsets)) {
    std::sort(flagOffsets_.begin(), flagOffsets_.end());
    zip_error_init(&error_);
  }
  ~PatchedFileSource() { zip_error_fini(&error_); }

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<PatchedFileSource*>(self)->Run(data, length, command);
  }

 private:
  zip_int64_t Run(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        position_ = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return Read(static_cast<unsigned char*>(data), length);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = size_;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t target = zip_source_seek_compute_offset(position_, size_, data, length, &error_);
        if (target < 0) return -1;
        position_ = static_cast<uint64_t>(target);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t Read(unsigned char* data, uint64_t length) {
    if (position_ >= size_) return 0;
    length = std::min(length, size_ - position_);
    const int64_t n = ReadAt(data, length);
    if (n < 0) {
      zip_error_set(&error_, ZIP_ER_READ, 0);
      return -1;
    }
    const uint64_t end = position_ + static_cast<uint64_t>(n);
    // The flag field's high byte holds bit 11 (0x800) as 0x08.
    for (auto it = std::lower_bound(flagOffsets_.begin(), flagOffsets_.end(), position_ > 0 ? position_ - 1 : 0);
         it != flagOffsets_.end() && *it + 1 < end; ++it) {
      if (*it + 1 >= position_) data[*it + 1 - position_] &= static_cast<unsigned char>(~0x08);
    }
    position_ = end;
    return n;
  }

  // Small reads come from blocks read ahead: libzip reads an entry's local header, its name
  // and extra fields and its data separately, and the next entry follows, so small entries
  // take one call per block instead of several each. Several blocks, since lanes extracting
  // the files of different folders read from as many places of the archive at once; the one
  // used longest ago makes way. Large reads go straight to the caller.
  int64_t ReadAt(unsigned char* data, uint64_t length) {
    if (length >= kReadAheadSize) return file_->ReadAt(data, length, position_);
    Block* block = nullptr;
    for (Block& candidate : blocks_) {
      if (position_ >= candidate.start && position_ + length <= candidate.start + candidate.length) {
        block = &candidate;
        break;
      }
      if (!block || candidate.lastUse < block->lastUse) block = &candidate;
    }
    if (position_ < block->start || position_ + length > block->start + block->length) {
      block->bytes.resize(kReadAheadSize);
      const int64_t n =
          file_->ReadAt(block->bytes.data(), std::min<uint64_t>(kReadAheadSize, size_ - position_), position_);
      if (n < 0) {
        block->length = 0;
        return -1;
      }
      block->start = position_;
      block->length = static_cast<uint64_t>(n);
    }
    block->lastUse = ++uses_;
    const uint64_t n = std::min(length, block->start + block->length - position_);
    std::copy_n(block->bytes.data() + (position_ - block->start), n, data);
    return static_cast<int64_t>(n);
  }

  static constexpr uint64_t kReadAheadSize = 64 * 1024;
  static constexpr size_t kBlocks = 8;

  struct Block {
    std::vector<unsigned char> bytes;
    uint64_t start = 0;
    uint64_t length = 0;
    uint64_t lastUse = 0;
  };

  std::unique_ptr<ArchiveFile> file_;
  uint64_t size_;
  std::array<Block, kBlocks> blocks_;
  uint64_t uses_ = 0;
  std::vector<uint64_t> flagOffsets_;
  uint64_t position_ = 0;
  zip_error_t error_;
};

}  // namespace

std::unique_ptr<ZipReader> OpenCheckedArchive(std::unique_ptr<ArchiveFile> file, uint64_t size, size_t lanes) {
  // Entries that share bytes of the file turn a small archive into any amount of output.
  CentralDirectoryFacts facts;
  if (ReadCentralDirectoryFacts(*file, size, facts) && facts.overlapping) return nullptr;

  zip_error_t error;
  zip_error_init(&error);
  DirectEntryData direct{file.get(), std::move(facts.dataOffsets)};
  auto* state = new PatchedFileSource(std::move(file), size, facts.badNameFlagOffsets);
  zip_source_t* source = zip_source_function_create(PatchedFileSource::Callback, state, &error);
  if (!source) {
    delete state;
    zip_error_fini(&error);
    return nullptr;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);  // frees the state too
    return nullptr;
  }
  return MakeLibzipReader(archive, std::move(facts.badNameEntries), lanes, std::move(direct));
}

}  // namespace platform
