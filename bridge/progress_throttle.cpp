#include "bridge/progress_throttle.h"

#include <algorithm>
#include <limits>

namespace {

bool KnownTotal(uint64_t todo) { return todo != 0 && todo != std::numeric_limits<uint64_t>::max(); }

// Thousandths of done in todo, truncated; 0 while the size is unknown. In floating point, as
// the per-mille of the background transfer has always been computed.
int32_t Permille(uint64_t done, uint64_t todo) {
  if (!KnownTotal(todo)) return 0;
  return static_cast<int32_t>(static_cast<double>(done) / static_cast<double>(todo) * 1000);
}

}  // namespace

bool ProgressThrottle::IsStep(uint64_t done, uint64_t todo) const {
  // A share that cannot be computed is no reason to wait: the rate alone paces it.
  if (!KnownTotal(todo)) return true;
  switch (rules_.step) {
    case ProgressRules::Step::kThousandthRise:
      return Permille(done, todo) > stepPermille_ || stepPermille_ == 0;
    case ProgressRules::Step::kWholePercentGain:
      // In unsigned 64-bit integers: any whole percent counts, a fraction of one does not.
      return stepDone_ == 0 || (done > stepDone_ && (done - stepDone_) * 100 / todo >= 1);
  }
  return false;
}

bool ProgressThrottle::TakeToken(Clock::time_point now) {
  if (rules_.interval.count() <= 0) return true;
  const uint32_t burst = std::max<uint32_t>(rules_.burst, 1);
  if (tokens_ < burst) {
    const auto intervals = (now - refilled_) / rules_.interval;
    if (intervals >= burst - tokens_) {
      tokens_ = burst;
      refilled_ = now;
    } else if (intervals > 0) {
      tokens_ += static_cast<uint32_t>(intervals);
      refilled_ += intervals * rules_.interval;
    }
  }
  if (tokens_ == 0) return false;
  if (tokens_-- == burst) refilled_ = now;  // the interval runs from the first token taken
  return true;
}

void ProgressThrottle::Sent(Clock::time_point now) {
  sentAny_ = true;
  held_ = false;
  sentDone_ = stepDone_;
  sentAt_ = now;
}

ProgressThrottle::Verdict ProgressThrottle::Judge(uint64_t done, uint64_t todo, Clock::time_point now) {
  const bool first = !sentAny_;
  const bool whole = rules_.wholeAlways && KnownTotal(todo) && done >= todo && done != sentDone_;
  const bool stale = rules_.heartbeat.count() > 0 && sentAny_ && done != sentDone_ && now - sentAt_ >= rules_.heartbeat;
  if (!first && !whole && !stale && !IsStep(done, todo)) return Verdict::kWait;
  stepDone_ = done;
  stepPermille_ = Permille(done, todo);
  if (first || whole) {
    TakeToken(now);  // sent whatever the rate, but it counts
  } else if (!TakeToken(now)) {
    held_ = true;
    return Verdict::kHold;
  }
  Sent(now);
  return Verdict::kSend;
}

bool ProgressThrottle::ReleaseHeld(Clock::time_point now) {
  if (!held_) return false;
  TakeToken(now);
  Sent(now);
  return true;
}
