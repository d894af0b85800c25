#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/checked_archive.h"
#include "platform/linux/unique_fd.h"
#include "platform/processor_budget.h"

namespace platform {
namespace {

constexpr uint64_t kEndRecordSize = 22;

// Entries extracted at once: every processor this process may use but the one that takes
// their results, at most 16; with two, both, since taking the results costs little of one.
// Each lane makes its buffers when it first needs them and holds at most about 1.1 MiB (256 KiB
// in, 256 KiB out, the inflater's 85 KiB of state, 256 KiB for a small entry read whole, 256
// KiB for stored entries): 16 lanes stay under 18 MiB.
constexpr size_t kMaxParallelLanes = 16;
size_t ParallelLanes() {
  const size_t processors = UsableProcessors();
  return std::clamp<size_t>(processors >= 3 ? processors - 1 : processors, 1, kMaxParallelLanes);
}

// The archive's descriptor, read with pread.
class PosixArchiveFile final : public ArchiveFile {
 public:
  explicit PosixArchiveFile(UniqueFd fd) : fd_(std::move(fd)) {}

  int64_t ReadAt(void* data, uint64_t length, uint64_t offset) const override {
    ssize_t n;
    do {
      n = pread(fd_.get(), data, length, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
  }

 private:
  UniqueFd fd_;
};

}  // namespace

std::string ReadFileStart(const std::string& path, size_t maxBytes) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  std::string bytes(maxBytes, '\0');
  const ssize_t got = pread(fd.get(), bytes.data(), maxBytes, 0);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

std::unique_ptr<ZipReader> ZipReader::Open(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) < kEndRecordSize) {
    return nullptr;
  }
  return OpenCheckedArchive(std::make_unique<PosixArchiveFile>(std::move(fd)), static_cast<uint64_t>(info.st_size),
                            ParallelLanes());
}

}  // namespace platform
