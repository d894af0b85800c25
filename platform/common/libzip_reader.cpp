#include "platform/common/libzip_reader.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/zip_central_directory.h"
#include "platform/common/zip_inflate.h"
#include "platform/common/zip_prefetch.h"
#include "platform/processor_budget.h"

namespace platform {
namespace {

constexpr uint32_t kDosFolderAttribute = 0x10;
constexpr size_t kChunkSize = 256 * 1024;
// Unix file types in the high half of the external attributes, as <sys/stat.h> numbers them.
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixFolder = 0040000;
constexpr uint32_t kUnixLink = 0120000;

// Two decoding lanes where the process may use two processors: the raw inflater runs outside
// the archive lock, so two large entries inflate side by side. libzip inflates under the lock,
// where one lane is all that helps.
size_t DecodeLanes() { return HasRawInflater() && UsableProcessors() >= 2 ? 2 : 1; }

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

// The archive's lock: held a few microseconds per small entry by each lane, so with lanes on
// processors of their own a lane that finds it taken tries again a little before it sleeps; a
// sleep and its wake-up cost more than the wait (on 15 cores they were a tenth of the run for
// 100000 files of 1 KB). With two processors or fewer the holder may be waiting for the
// processor the trying lane holds: there it sleeps at once (trying made that run 1.15x slower).
class BriefLock {
 public:
  void SetTrying(bool trying) { tries_ = trying ? kTries : 0; }
  void lock() {
    for (int tries = 0; tries < tries_; ++tries) {
      if (mutex_.try_lock()) return;
      std::this_thread::yield();
    }
    mutex_.lock();
  }
  void unlock() { mutex_.unlock(); }

 private:
  static constexpr int kTries = 16;
  int tries_ = 0;
  std::mutex mutex_;
};

// libzip's archive handle is not thread-safe: every call on it holds the reader's lock, and
// the lock is never held while data goes to a callback.
class LibzipReader final : public ZipReader {
 public:
  LibzipReader(zip_t* archive, std::vector<uint64_t> badNames, size_t lanes, DirectEntryData direct)
      : archive_(archive),
        badNames_(std::move(badNames)),
        direct_(std::move(direct)),
        laneStates_(DecodeLanes()),
        parallelStates_(lanes) {
    mutex_.SetTrying(UsableProcessors() > 2);
    // Only for the directory libzip read: the same entries, by the same numbers.
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    if (!direct_.file || count < 0 || direct_.dataOffsets.size() != static_cast<uint64_t>(count)) {
      direct_ = DirectEntryData{};
    }
  }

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
    // Archives written on Windows may end folder names in "\\".
    stat.isFolder = (!stat.name.empty() && (stat.name.back() == '/' || stat.name.back() == '\\')) ||
                    (attributes & kDosFolderAttribute) != 0;
    stat.nameUnreadable = std::binary_search(badNames_.begin(), badNames_.end(), index);
    const uint32_t mode = attributes >> 16;
    if (system == ZIP_OPSYS_UNIX && mode != 0) {
      stat.unixMode = mode;
      stat.isSymbolicLink = (mode & kUnixTypeMask) == kUnixLink;
      if ((mode & kUnixTypeMask) == kUnixFolder) stat.isFolder = true;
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

  size_t Lanes() const override { return parallelStates_.empty() ? 1 : parallelStates_.size(); }

  ZipExtractStatus ExtractOnLane(size_t lane, uint64_t index, const ZipEntryStat& stat,
                                 const ZipWriteCallback& write) override {
    if (parallelStates_.empty()) return Extract(index, write);
    if (lane >= parallelStates_.size()) return ZipExtractStatus::kReadError;
    // Each lane makes its own buffers when it first needs them.
    std::unique_ptr<DecodeState>& state = parallelStates_[lane];
    if (!state) state = std::make_unique<DecodeState>();
    return Decode(index, write, *state, &stat);
  }

 private:
  // Buffers of one decoding thread.
  struct DecodeState {
    std::unique_ptr<RawInflater> inflater = MakeRawInflater();
    std::vector<unsigned char> buffer;
    // The compressed bytes of a small entry: the first wholeSize bytes of whole, which only
    // grows, so a small entry costs no clearing of the buffer (the archive is locked meanwhile).
    std::vector<unsigned char> whole;
    size_t wholeSize = 0;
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

  // An entry whose compressed bytes fit one buffer is read whole: a deflated one straight from
  // the file, another while the archive is locked once for it (open, reads, close); larger ones
  // take the lock for each read.
  // known: the entry's statistics, when the caller has them.
  ZipExtractStatus Decode(uint64_t index, const ZipWriteCallback& write, DecodeState& state,
                          const ZipEntryStat* known = nullptr) {
    ZipEntryStat asked;
    if (!known) {
      std::lock_guard lock(mutex_);
      if (!StatLocked(index, asked)) return ZipExtractStatus::kCorrupt;
    }
    const ZipEntryStat& stat = known ? *known : asked;
    zip_file_t* opened;
    int openError = 0;
    bool raw = false;
    uint64_t dataOffset = kUnknownDataOffset;
    if (stat.encrypted || (stat.method != ZIP_CM_STORE && stat.method != ZIP_CM_DEFLATE)) {
      return ZipExtractStatus::kUnsupported;
    }
    // Some tools write an empty file as a deflated entry without any stream at all.
    if (stat.uncompressedSize == 0 && stat.compressedSize == 0) return ZipExtractStatus::kOk;
    // Deflated entries reach the faster inflater as raw bytes; it checks size and CRC-32.
    raw = state.inflater && stat.method == ZIP_CM_DEFLATE;
    // A small one is read straight from the file, without libzip and its lock: the lanes
    // would otherwise wait on each other for it at every entry.
    if (raw && stat.compressedSize < kChunkSize && index < direct_.dataOffsets.size() &&
        direct_.dataOffsets[index] != kUnknownDataOffset) {
      dataOffset = direct_.dataOffsets[index];
    }
    if (dataOffset != kUnknownDataOffset) {
      const ZipExtractStatus read = ReadDirect(dataOffset, stat.compressedSize, state);
      return read == ZipExtractStatus::kOk ? InflateWhole(state, stat, write) : read;
    }
    {
      std::unique_lock lock(mutex_);
      opened = zip_fopen_index(archive_.get(), index, raw ? ZIP_FL_COMPRESSED : 0);
      if (!opened) return StatusOfLibzipError(zip_error_code_zip(zip_get_error(archive_.get())));
      // Only where the bytes read are the stored ones: libzip's own inflating could make a few
      // compressed KiB into hundreds of MiB.
      if (stat.compressedSize < kChunkSize && (raw || stat.method == ZIP_CM_STORE)) {
        openError = ReadWhole(opened, state);
        zip_fclose(opened);
        opened = nullptr;
      }
    }
    if (!opened) {
      if (openError != 0) return StatusOfLibzipError(openError);
      return raw ? InflateWhole(state, stat, write) : DeliverWhole(state, stat, write);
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

  // Under the lock: the rest of an open entry's bytes into the state's whole; the libzip error
  // code, 0 when all were read (libzip checks a stored entry's CRC-32 as its end is read).
  static int ReadWhole(zip_file_t* file, DecodeState& state) {
    std::vector<unsigned char>& whole = state.whole;
    if (whole.size() < kChunkSize) whole.resize(kChunkSize);
    size_t filled = 0;
    while (true) {
      if (filled == whole.size()) whole.resize(whole.size() * 2);
      const int64_t n = zip_fread(file, whole.data() + filled, whole.size() - filled);
      if (n < 0) return zip_error_code_zip(zip_file_get_error(file));
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
    state.wholeSize = filled;
    return 0;
  }

  // A small entry's compressed bytes, read from the file into the state's whole.
  ZipExtractStatus ReadDirect(uint64_t offset, uint64_t size, DecodeState& state) const {
    std::vector<unsigned char>& whole = state.whole;
    if (whole.size() < std::max<uint64_t>(size, kChunkSize)) whole.resize(std::max<uint64_t>(size, kChunkSize));
    uint64_t filled = 0;
    while (filled < size) {
      const int64_t n = direct_.file->ReadAt(whole.data() + filled, size - filled, offset + filled);
      if (n < 0) return ZipExtractStatus::kReadError;
      if (n == 0) return ZipExtractStatus::kCorrupt;  // the file ends inside the entry
      filled += static_cast<uint64_t>(n);
    }
    state.wholeSize = static_cast<size_t>(size);
    return ZipExtractStatus::kOk;
  }

  static ZipExtractStatus InflateWhole(DecodeState& state, const ZipEntryStat& stat, const ZipWriteCallback& write) {
    size_t taken = 0;
    const RawRead read = [&](void* buffer, size_t size) -> int64_t {
      const size_t n = std::min(size, state.wholeSize - taken);
      std::copy_n(state.whole.data() + taken, n, static_cast<unsigned char*>(buffer));
      taken += n;
      return static_cast<int64_t>(n);
    };
    return state.inflater->Inflate(read, stat.uncompressedSize, stat.crc32, write);
  }

  static ZipExtractStatus DeliverWhole(const DecodeState& state, const ZipEntryStat& stat,
                                       const ZipWriteCallback& write) {
    const size_t size = state.wholeSize;
    if (size != stat.uncompressedSize) return ZipExtractStatus::kCorrupt;
    if (size == 0) return ZipExtractStatus::kOk;
    return write(state.whole.data(), size) == size ? ZipExtractStatus::kOk : ZipExtractStatus::kWriteRefused;
  }

  mutable BriefLock mutex_;
  std::unique_ptr<zip_t, ArchiveCloser> archive_;
  const std::vector<uint64_t> badNames_;  // ascending
  DirectEntryData direct_;
  std::vector<DecodeState> laneStates_;
  DecodeState callerState_;
  std::vector<std::unique_ptr<DecodeState>> parallelStates_;  // one slot per lane
  std::unique_ptr<EntryPrefetcher> prefetcher_;
  bool prefetchTried_ = false;
};

}  // namespace

std::unique_ptr<ZipReader> MakeLibzipReader(zip_t* archive, std::vector<uint64_t> badNames, size_t lanes,
                                            DirectEntryData direct) {
  return std::make_unique<LibzipReader>(archive, std::move(badNames), lanes, std::move(direct));
}

const char* ZipInflaterName() { return RawInflaterName(); }

}  // namespace platform
