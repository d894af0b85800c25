#include <sys/stat.h>
#include <zip.h>

#include <memory>
#include <vector>

#include "platform/zip_reader.h"

namespace platform {
namespace {

constexpr uint64_t kEndRecordSize = 22;
constexpr uint32_t kDosFolderAttribute = 0x10;
constexpr size_t kChunkSize = 256 * 1024;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, EntryCloser>;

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

class LibzipReader final : public ZipReader {
 public:
  explicit LibzipReader(zip_t* archive) : archive_(archive) {}

  uint64_t EntryCount() const override {
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    return count < 0 ? 0 : static_cast<uint64_t>(count);
  }

  bool Stat(uint64_t index, ZipEntryStat& stat) const override {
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
    stat.isFolder = (!stat.name.empty() && stat.name.back() == '/') || (attributes & kDosFolderAttribute) != 0;
    const uint32_t mode = attributes >> 16;
    if (system == ZIP_OPSYS_UNIX && mode != 0) {
      stat.unixMode = mode;
      stat.isSymbolicLink = S_ISLNK(mode);
      if (S_ISDIR(mode)) stat.isFolder = true;
    }
    return true;
  }

  ZipExtractStatus Extract(uint64_t index, const ZipWriteCallback& write) override {
    ZipEntryStat stat;
    if (!Stat(index, stat)) return ZipExtractStatus::kCorrupt;
    if (stat.encrypted || (stat.method != ZIP_CM_STORE && stat.method != ZIP_CM_DEFLATE)) {
      return ZipExtractStatus::kUnsupported;
    }
    EntryFile file(zip_fopen_index(archive_.get(), index, 0));
    if (!file) return StatusOfLibzipError(zip_error_code_zip(zip_get_error(archive_.get())));
    if (buffer_.empty()) buffer_.resize(kChunkSize);
    uint64_t delivered = 0;
    while (true) {
      const zip_int64_t n = zip_fread(file.get(), buffer_.data(), buffer_.size());
      if (n < 0) return StatusOfLibzipError(zip_error_code_zip(zip_file_get_error(file.get())));
      if (n == 0) break;
      delivered += static_cast<uint64_t>(n);
      if (delivered > stat.uncompressedSize) return ZipExtractStatus::kCorrupt;
      if (write(buffer_.data(), static_cast<size_t>(n)) != static_cast<size_t>(n)) {
        return ZipExtractStatus::kWriteRefused;
      }
    }
    return delivered == stat.uncompressedSize ? ZipExtractStatus::kOk : ZipExtractStatus::kCorrupt;
  }

 private:
  std::unique_ptr<zip_t, ArchiveCloser> archive_;
  std::vector<unsigned char> buffer_;
};

}  // namespace

std::unique_ptr<ZipReader> ZipReader::Open(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) < kEndRecordSize) {
    return nullptr;
  }
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return nullptr;
  return std::make_unique<LibzipReader>(archive);
}

const char* ZipInflaterName() { return "libzip"; }

}  // namespace platform
