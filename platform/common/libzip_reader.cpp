#include "platform/common/libzip_reader.h"

#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/zip_inflate.h"
#include "platform/linux/zip_prefetch.h"

namespace platform {
namespace {

constexpr uint32_t kDosFolderAttribute = 0x10;
constexpr size_t kChunkSize = 256 * 1024;
// Unix file types in the high half of the external attributes, as <sys/stat.h> numbers them.
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixFolder = 0040000;
constexpr uint32_t kUnixLink = 0120000;

// Two decoding lanes where the machine has the cores: the raw inflater runs outside the
// archive lock, so two large entries inflate side by side. libzip inflates under the lock,
// where one lane is all that helps.
size_t DecodeLanes() {
  return HasRawInflater() && std::thread::hardware_concurrency() >= 3 ? 2 : 1;
}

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
  explicit LibzipReader(zip_t* archive) : archive_(archive), laneStates_(DecodeLanes()) {}

  ~LibzipReader() override { prefetcher_.reset(); }  // its thread ends before libzip closes

  uint64_t EntryCount() const override {
    std::lock_guard lock(mutex_);
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    return count < 0 ? 0 : static_cast<uint64_t>(count);
  }

  bool Stat(uint64_t index, ZipEntryStat& stat) const override {
    std::lock_guard lock(mutex_);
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

 private:
  // Buffers of one decoding thread.
  struct DecodeState {
    std::unique_ptr<RawInflater> inflater = MakeRawInflater();
    std::vector<unsigned char> buffer;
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

  ZipExtractStatus Decode(uint64_t index, const ZipWriteCallback& write, DecodeState& state) {
    ZipEntryStat stat;
    if (!Stat(index, stat)) return ZipExtractStatus::kCorrupt;
    if (stat.encrypted || (stat.method != ZIP_CM_STORE && stat.method != ZIP_CM_DEFLATE)) {
      return ZipExtractStatus::kUnsupported;
    }
    // Some tools write an empty file as a deflated entry without any stream at all.
    if (stat.uncompressedSize == 0 && stat.compressedSize == 0) return ZipExtractStatus::kOk;
    // Deflated entries reach the faster inflater as raw bytes; it checks size and CRC-32.
    const bool raw = state.inflater && stat.method == ZIP_CM_DEFLATE;
    zip_file_t* opened;
    int openError = 0;
    {
      std::lock_guard lock(mutex_);
      opened = zip_fopen_index(archive_.get(), index, raw ? ZIP_FL_COMPRESSED : 0);
      if (!opened) openError = zip_error_code_zip(zip_get_error(archive_.get()));
    }
    EntryFile file(*this, opened);
    if (!file) return StatusOfLibzipError(openError);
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

  mutable std::mutex mutex_;
  std::unique_ptr<zip_t, ArchiveCloser> archive_;
  std::vector<DecodeState> laneStates_;
  DecodeState callerState_;
  std::unique_ptr<EntryPrefetcher> prefetcher_;
  bool prefetchTried_ = false;
};

}  // namespace

std::unique_ptr<ZipReader> MakeLibzipReader(zip_t* archive) { return std::make_unique<LibzipReader>(archive); }

const char* ZipInflaterName() { return RawInflaterName(); }

}  // namespace platform
