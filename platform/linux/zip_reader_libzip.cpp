#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/unique_fd.h"
#include "platform/linux/zip_central_directory.h"
#include "platform/linux/zip_inflate.h"
#include "platform/linux/zip_prefetch.h"
#include "platform/zip_reader.h"

namespace platform {
namespace {

constexpr uint64_t kEndRecordSize = 22;
constexpr uint32_t kDosFolderAttribute = 0x10;
constexpr size_t kChunkSize = 256 * 1024;

// Entries extracted at once: every core but the one that takes their results, at most 16.
// Each lane makes its buffers when it first needs them and holds at most about 1.1 MiB (256 KiB
// in, 256 KiB out, the inflater's 85 KiB of state, 256 KiB for a small entry read whole, 256
// KiB for stored entries): 16 lanes stay under 18 MiB.
constexpr size_t kMaxParallelLanes = 16;
size_t ParallelLanes() {
  const size_t cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, kMaxParallelLanes);
}

// Two decoding lanes where the machine has the cores: the raw inflater runs outside the
// archive lock, so two large entries inflate side by side. libzip inflates under the lock,
// where one lane is all that helps.
size_t DecodeLanes() {
  return HasRawInflater() && std::thread::hardware_concurrency() >= 3 ? 2 : 1;
}

// libzip reads the archive through this source: from the descriptor that was checked, with the
// UTF-8 flag cleared in the central records whose names are not UTF-8. libzip would refuse the
// whole archive for one such name; so it reads that name as code page 437, and the entry fails.
class PatchedFileSource {
 public:
  PatchedFileSource(UniqueFd fd, uint64_t size, std::vector<uint64_t> flagOffsets)
      : fd_(std::move(fd)), size_(size), flagOffsets_(std::move(flagOffsets)) {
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
        const zip_int64_t target =
            zip_source_seek_compute_offset(position_, size_, data, length, &error_);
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
    const ssize_t n = ReadAt(data, length);
    if (n < 0) {
      zip_error_set(&error_, ZIP_ER_READ, errno);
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

  // Small reads come from a block read ahead: libzip reads an entry's local header, its name
  // and extra fields and its data separately, and the next entry follows, so small entries
  // take one call per block instead of several each. Large reads go straight to the caller.
  ssize_t ReadAt(unsigned char* data, uint64_t length) {
    if (length >= kReadAheadSize) return PreadAll(data, length, position_);
    if (position_ < blockStart_ || position_ + length > blockStart_ + blockLength_) {
      block_.resize(kReadAheadSize);
      const ssize_t n = PreadAll(block_.data(), std::min<uint64_t>(kReadAheadSize, size_ - position_), position_);
      if (n < 0) {
        blockLength_ = 0;
        return -1;
      }
      blockStart_ = position_;
      blockLength_ = static_cast<uint64_t>(n);
    }
    const uint64_t n = std::min(length, blockStart_ + blockLength_ - position_);
    std::copy_n(block_.data() + (position_ - blockStart_), n, data);
    return static_cast<ssize_t>(n);
  }

  ssize_t PreadAll(unsigned char* data, uint64_t length, uint64_t offset) const {
    ssize_t n;
    do {
      n = pread(fd_.get(), data, length, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
  }

  static constexpr uint64_t kReadAheadSize = 64 * 1024;

  UniqueFd fd_;
  uint64_t size_;
  std::vector<unsigned char> block_;
  uint64_t blockStart_ = 0;
  uint64_t blockLength_ = 0;
  std::vector<uint64_t> flagOffsets_;
  uint64_t position_ = 0;
  zip_error_t error_;
};

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

ZipExtractStatus StatusOfLibzipError(int code) {
  switch (code) {
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return ZipExtractStatus::kUnsupported;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_OPEN:
    case ZIP_ER_MEMORY:
      return ZipExtractStatus::kReadError;
    default:
      return ZipExtractStatus::kCorrupt;
  }
}

// libzip's archive handle is not thread-safe: every call on it holds the reader's lock, and
// the lock is never held while data goes to a callback.
class LibzipReader final : public ZipReader {
 public:
  LibzipReader(zip_t* archive, std::vector<uint64_t> badNames)
      : archive_(archive), badNames_(std::move(badNames)), laneStates_(DecodeLanes()),
        parallelStates_(ParallelLanes()) {}

  ~LibzipReader() override { prefetcher_.reset(); }  // its thread ends before libzip closes

  uint64_t EntryCount() const override {
    std::lock_guard lock(mutex_);
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    return count < 0 ? 0 : static_cast<uint64_t>(count);
  }

  bool Stat(uint64_t index, ZipEntryStat& stat) const override {
    std::lock_guard lock(mutex_);
    return StatLocked(index, stat);
  }

  bool StatLocked(uint64_t index, ZipEntryStat& stat) const {
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive_.get(), index, 0, &info) != 0 || !(info.valid & ZIP_STAT_NAME) ||
        info.name == nullptr) {
      return false;
    }
    stat = ZipEntryStat{};
    stat.name = info.name;
    stat.uncompressedSize = (info.valid & ZIP_STAT_SIZE) ? info.size : 0;
    stat.compressedSize = (info.valid & ZIP_STAT_COMP_SIZE) ? info.comp_size : 0;
    stat.crc32 = (info.valid & ZIP_STAT_CRC) ? info.crc : 0;
    stat.method = (info.valid & ZIP_STAT_COMP_METHOD) ? info.comp_method : 0;
    stat.encrypted = (info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_.get(), index, 0, &system, &attributes) != 0) {
      attributes = 0;
    }
    stat.isFolder = (!stat.name.empty() && (stat.name.back() == '/' || stat.name.back() == '\\')) ||
                    (attributes & kDosFolderAttribute) != 0;
    stat.nameUnreadable = std::binary_search(badNames_.begin(), badNames_.end(), index);
    const uint32_t mode = attributes >> 16;
    if (system == ZIP_OPSYS_UNIX && mode != 0) {
      stat.unixMode = mode;
      stat.isSymbolicLink = S_ISLNK(mode);
      if (S_ISDIR(mode)) stat.isFolder = true;
    }
    return true;
  }

  ZipExtractStatus Extract(uint64_t index, const ZipWriteCallback& write) override {
    if (!prefetchTried_) {
      prefetchTried_ = true;
      auto prefetcher = std::make_unique<EntryPrefetcher>(
          [this](size_t lane, uint64_t i, const ZipWriteCallback& sink) { return Decode(i, sink, laneStates_[lane]); },
          EntryCount(), laneStates_.size());
      if (prefetcher->Begin()) prefetcher_ = std::move(prefetcher);
    }
    ZipExtractStatus status;
    if (prefetcher_ && prefetcher_->Extract(index, write, status)) return status;
    return Decode(index, write, callerState_);
  }

  size_t Lanes() const override { return parallelStates_.size(); }

  ZipExtractStatus ExtractOnLane(size_t lane, uint64_t index, const ZipWriteCallback& write) override {
    if (lane >= parallelStates_.size()) return ZipExtractStatus::kReadError;
    // Each lane makes its own buffers when it first needs them.
    std::unique_ptr<DecodeState>& state = parallelStates_[lane];
    if (!state) state = std::make_unique<DecodeState>();
    return Decode(index, write, *state);
  }

 private:
  // Buffers of one decoding thread.
  struct DecodeState {
    std::unique_ptr<RawInflater> inflater = MakeRawInflater();
    std::vector<unsigned char> buffer;
    std::vector<unsigned char> whole;  // the compressed bytes of a small entry
  };

  class EntryFile {
   public:
    EntryFile(const LibzipReader& reader, zip_file_t* file) : reader_(reader), file_(file) {}
    ~EntryFile() {
      if (!file_) return;
      std::lock_guard lock(reader_.mutex_);
      zip_fclose(file_);
    }
    EntryFile(const EntryFile&) = delete;
    EntryFile& operator=(const EntryFile&) = delete;
    explicit operator bool() const { return file_ != nullptr; }
    int64_t Read(void* buffer, size_t size) {
      std::lock_guard lock(reader_.mutex_);
      return zip_fread(file_, buffer, size);
    }
    int ErrorCode() {
      std::lock_guard lock(reader_.mutex_);
      return zip_error_code_zip(zip_file_get_error(file_));
    }

   private:
    const LibzipReader& reader_;
    zip_file_t* file_;
  };

  // An entry whose compressed bytes fit one buffer is read whole while the archive is locked
  // once for it (statistics, open, reads, close); larger ones take the lock for each read.
  ZipExtractStatus Decode(uint64_t index, const ZipWriteCallback& write, DecodeState& state) {
    ZipEntryStat stat;
    zip_file_t* opened;
    int openError = 0;
    bool raw = false;
    {
      std::unique_lock lock(mutex_);
      if (!StatLocked(index, stat)) return ZipExtractStatus::kCorrupt;
      if (stat.encrypted || (stat.method != ZIP_CM_STORE && stat.method != ZIP_CM_DEFLATE)) {
        return ZipExtractStatus::kUnsupported;
      }
      // Some tools write an empty file as a deflated entry without any stream at all.
      if (stat.uncompressedSize == 0 && stat.compressedSize == 0) return ZipExtractStatus::kOk;
      // Deflated entries reach the faster inflater as raw bytes; it checks size and CRC-32.
      raw = state.inflater && stat.method == ZIP_CM_DEFLATE;
      opened = zip_fopen_index(archive_.get(), index, raw ? ZIP_FL_COMPRESSED : 0);
      if (!opened) return StatusOfLibzipError(zip_error_code_zip(zip_get_error(archive_.get())));
      // Only where the bytes read are the stored ones: libzip's own inflating could make a few
      // compressed KiB into hundreds of MiB.
      if (stat.compressedSize < kChunkSize && (raw || stat.method == ZIP_CM_STORE)) {
        openError = ReadWhole(opened, state.whole);
        zip_fclose(opened);
        opened = nullptr;
      }
    }
    if (!opened) {
      if (openError != 0) return StatusOfLibzipError(openError);
      return raw ? InflateWhole(state, stat, write) : DeliverWhole(state.whole, stat, write);
    }
    EntryFile file(*this, opened);
    if (raw) {
      const RawRead read = [&file](void* buffer, size_t size) { return file.Read(buffer, size); };
      const ZipExtractStatus status = state.inflater->Inflate(read, stat.uncompressedSize, stat.crc32, write);
      return status == ZipExtractStatus::kReadError ? StatusOfLibzipError(file.ErrorCode()) : status;
    }
    if (state.buffer.empty()) state.buffer.resize(kChunkSize);
    uint64_t delivered = 0;
    while (true) {
      const int64_t n = file.Read(state.buffer.data(), state.buffer.size());
      if (n < 0) return StatusOfLibzipError(file.ErrorCode());
      if (n == 0) break;
      delivered += static_cast<uint64_t>(n);
      if (delivered > stat.uncompressedSize) return ZipExtractStatus::kCorrupt;
      if (write(state.buffer.data(), static_cast<size_t>(n)) != static_cast<size_t>(n)) {
        return ZipExtractStatus::kWriteRefused;
      }
    }
    return delivered == stat.uncompressedSize ? ZipExtractStatus::kOk : ZipExtractStatus::kCorrupt;
  }

  // Under the lock: the rest of an open entry's bytes into whole; the libzip error code, 0 when
  // all were read (libzip checks a stored entry's CRC-32 as its end is read).
  static int ReadWhole(zip_file_t* file, std::vector<unsigned char>& whole) {
    whole.resize(kChunkSize);
    size_t filled = 0;
    while (true) {
      if (filled == whole.size()) whole.resize(whole.size() * 2);
      const int64_t n = zip_fread(file, whole.data() + filled, whole.size() - filled);
      if (n < 0) return zip_error_code_zip(zip_file_get_error(file));
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
    whole.resize(filled);
    return 0;
  }

  static ZipExtractStatus InflateWhole(DecodeState& state, const ZipEntryStat& stat, const ZipWriteCallback& write) {
    size_t taken = 0;
    const RawRead read = [&](void* buffer, size_t size) -> int64_t {
      const size_t n = std::min(size, state.whole.size() - taken);
      std::copy_n(state.whole.data() + taken, n, static_cast<unsigned char*>(buffer));
      taken += n;
      return static_cast<int64_t>(n);
    };
    return state.inflater->Inflate(read, stat.uncompressedSize, stat.crc32, write);
  }

  static ZipExtractStatus DeliverWhole(const std::vector<unsigned char>& whole, const ZipEntryStat& stat,
                                       const ZipWriteCallback& write) {
    if (whole.size() != stat.uncompressedSize) return ZipExtractStatus::kCorrupt;
    if (whole.empty()) return ZipExtractStatus::kOk;
    return write(whole.data(), whole.size()) == whole.size() ? ZipExtractStatus::kOk : ZipExtractStatus::kWriteRefused;
  }

  mutable std::mutex mutex_;
  std::unique_ptr<zip_t, ArchiveCloser> archive_;
  const std::vector<uint64_t> badNames_;  // ascending
  std::vector<DecodeState> laneStates_;
  DecodeState callerState_;
  std::vector<std::unique_ptr<DecodeState>> parallelStates_;  // one slot per lane
  std::unique_ptr<EntryPrefetcher> prefetcher_;
  bool prefetchTried_ = false;
};

}  // namespace

std::unique_ptr<ZipReader> ZipReader::Open(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) < kEndRecordSize) {
    return nullptr;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  // Entries that share bytes of the file turn a small archive into any amount of output; the
  // archive is damaged, as unzip -t says too.
  CentralDirectoryFacts facts;
  if (ReadCentralDirectoryFacts(fd.get(), size, facts) && facts.overlapping) return nullptr;

  zip_error_t error;
  zip_error_init(&error);
  auto* state = new PatchedFileSource(std::move(fd), size, facts.badNameFlagOffsets);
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
  return std::make_unique<LibzipReader>(archive, std::move(facts.badNameEntries));
}

const char* ZipInflaterName() { return RawInflaterName(); }

}  // namespace platform
