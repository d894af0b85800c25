#include "download/progress_throttle.h"

#include <limits>

namespace {

bool KnownTotal(uint64_t todo) { return todo != 0 && todo != std::numeric_limits<uint64_t>::max(); }

}  // namespace

int32_t Permille(uint64_t done, uint64_t todo) {
  if (!KnownTotal(todo)) return 0;
  // In floating point, as the per-mille of the background transfer has always been computed.
  return static_cast<int32_t>(static_cast<double>(done) / static_cast<double>(todo) * 1000);
}

bool ProgressThrottle::TakeToken(Clock::time_point now) {
  if (tokens_ < kBurst) {
    const auto intervals = (now - refilled_) / kInterval;
    if (intervals >= kBurst - tokens_) {
      tokens_ = kBurst;
      refilled_ = now;
    } else if (intervals > 0) {
      tokens_ += static_cast<uint32_t>(intervals);
      refilled_ += intervals * kInterval;
    }
  }
  if (tokens_ == 0) return false;
  if (tokens_-- == kBurst) refilled_ = now;  // the interval runs from the first token taken
  return true;
}

bool ProgressThrottle::Admit(uint64_t done, uint64_t todo, Clock::time_point now) {
  const int32_t permille = Permille(done, todo);
  const bool first = !sentAny_;
  const bool whole = KnownTotal(todo) && done >= todo && done != lastDone_;
  if (!first && !whole) {
    // A share of the file too small to see waits, unless the last report is getting old.
    const bool rose = permille > lastPermille_ || lastPermille_ == 0;
    const bool stale = done != lastDone_ && now - lastSent_ >= kHeartbeat;
    if (!rose && !stale) return false;
    if (!TakeToken(now)) return false;
  } else {
    TakeToken(now);  // sent whatever the rate, but it counts
  }
  sentAny_ = true;
  lastDone_ = done;
  lastPermille_ = permille;
  lastSent_ = now;
  return true;
}
