#include "platform/background_sha256.h"

namespace platform {
namespace {
// Blocks in flight. The hashing thread takes a block while it is still in the caches of the
// core that received it; more buffers, or waking the thread only for several blocks at once,
// measured no faster: the blocks were colder by the time they were hashed.
constexpr size_t kSpareBuffers = 2;
}  // namespace

BackgroundSha256::BackgroundSha256(size_t blockBytes)
    : blockBytes_(blockBytes),
      digest_(std::make_unique<Sha256>()),
      handover_(
          [this](std::vector<char>& block, size_t size) {
            digest_->Update(block.data(), size);
            return uint32_t{0};
          },
          blockBytes, kSpareBuffers) {}

BackgroundSha256::~BackgroundSha256() = default;

void BackgroundSha256::Submit(std::vector<char>& block, size_t size) {
  bytes_ += size;
  handover_.Give(block, size);
}

void BackgroundSha256::Reset() {
  handover_.Finish();
  digest_ = std::make_unique<Sha256>();
  bytes_ = 0;
}

std::string BackgroundSha256::HexDigest() {
  handover_.Finish();
  return digest_->HexDigest();
}

}  // namespace platform
