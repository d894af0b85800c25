/*
 * Each block goes through the caller's write function on the handover's thread, then on to the
 * digest if there is one.
 */
#include "platform/background_writer.h"

namespace platform {

BackgroundWriter::BackgroundWriter(WriteAll write, BackgroundSha256* digest, size_t blockBytes, size_t spareBuffers)
    : write_(std::move(write)),
      digest_(digest),
      handover_([this](std::vector<char>& block, size_t size) { return WriteBlock(block, size); }, blockBytes,
                spareBuffers) {}

BackgroundWriter::~BackgroundWriter() = default;

uint32_t BackgroundWriter::WriteBlock(std::vector<char>& block, size_t size) {
  // Only bytes that reached the file are hashed.
  if (const uint32_t error = write_(block.data(), size); error != 0) return error;
  // Leaves one of the digest's free buffers in block, which the handover then keeps as its spare.
  if (digest_) digest_->Submit(block, size);
  return 0;
}

}  // namespace platform
