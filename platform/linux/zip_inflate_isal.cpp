/*
 * Unpacks one raw deflate stream with ISA-L, pulling compressed blocks from a read callback,
 * pushing output to a write callback, and checking size and CRC-32 at the end. Output reaches the
 * callback before that final check, so the receiver must not rely on it until kOk comes back.
 */
#include <isa-l/igzip_lib.h>

#include <vector>

#include "platform/common/zip_inflate.h"

namespace platform {
namespace {

constexpr size_t kInputChunk = 256 * 1024;
constexpr size_t kOutputChunk = 256 * 1024;

class IsalInflater final : public RawInflater {
 public:
  IsalInflater() : state_(std::make_unique<inflate_state>()), input_(kInputChunk), output_(kOutputChunk) {}

  ZipExtractStatus Inflate(const RawRead& read, uint64_t declaredSize, uint32_t declaredCrc,
                           const ZipWriteCallback& write) override {
    inflate_state& state = *state_;
    // Resets everything left from the previous entry, which lets one object inflate many in turn.
    // It also clears crc_flag, so the flag has to be set afterwards.
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate; the CRC-32 of the output kept in state.crc
    uint64_t produced = 0;
    bool inputEnded = false;
    while (state.block_state != ISAL_BLOCK_FINISH) {
      if (state.avail_in == 0 && !inputEnded) {
        const int64_t n = read(input_.data(), input_.size());
        if (n < 0) return ZipExtractStatus::kReadError;
        inputEnded = n == 0;
        state.next_in = input_.data();
        state.avail_in = static_cast<uint32_t>(n);
      }
      // Remembered to spot a pass that neither consumes input nor yields output; a stream cut
      // short would otherwise loop forever once read has returned 0.
      const uint32_t inputBefore = state.avail_in;
      // Each pass starts again at the front of output_, since write has already been given the
      // previous pass's bytes.
      state.next_out = output_.data();
      state.avail_out = static_cast<uint32_t>(output_.size());
      if (isal_inflate(&state) != ISAL_DECOMP_OK) return ZipExtractStatus::kCorrupt;
      const size_t n = output_.size() - state.avail_out;
      if (n > 0) {
        produced += n;
        // More data than the entry declares: the stream is not the one the header describes.
        if (produced > declaredSize) return ZipExtractStatus::kCorrupt;
        if (write(output_.data(), n) != n) return ZipExtractStatus::kWriteRefused;
      } else if (state.block_state != ISAL_BLOCK_FINISH && state.avail_in == inputBefore &&
                 (inputEnded || state.avail_in != 0)) {
        return ZipExtractStatus::kCorrupt;  // no progress: a truncated or broken stream
      }
    }
    // Too much output was caught in the loop, so the size test here catches a stream that ended
    // early.
    if (produced != declaredSize || state.crc != declaredCrc) return ZipExtractStatus::kCorrupt;
    return ZipExtractStatus::kOk;
  }

 private:
  std::unique_ptr<inflate_state> state_;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> output_;
};

}  // namespace

std::unique_ptr<RawInflater> MakeRawInflater() { return std::make_unique<IsalInflater>(); }
bool HasRawInflater() { return true; }
const char* RawInflaterName() { return "ISA-L"; }

}  // namespace platform
