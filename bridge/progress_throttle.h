// Which progress reports of a download or an extraction go to the page. Each report is a script
// the web view runs, at a cost in the page's processes, and a person sees no more than a few
// changes of the bar a second. One throttle serves every stream; what a stream owes the page
// (which counts are steps worth showing, how often, what goes out whatever the rate) is its
// ProgressRules.
//
// The first report of a stream, and with wholeAlways the one of the whole total, go out at once.
// Any other count must be a step (by the rules' Step, measured from the last step, sent or
// held) or, with a heartbeat, a change the page has not seen for that long; it then needs a
// token of the rate: reports go out at once up to the burst, then one per interval. A step
// without a token is held: it replaces the one held before it, later steps are measured from
// it, and its sender may hand it over later (ReleaseHeld). So every report the page gets is
// one the step rule alone would have sent (or a heartbeat), in the same order.
#pragma once

#include <chrono>
#include <cstdint>

struct ProgressRules {
  enum class Step : uint8_t {
    // The thousandths of the total rose (and every count while they are 0).
    kThousandthRise,
    // The count gained a whole percent of the total: gain * 100 / total >= 1 in integers.
    kWholePercentGain,
  };
  Step step = Step::kThousandthRise;
  // Reports that may go out at once (at least 1), then at most one per interval (0: no limit).
  uint32_t burst = 1;
  std::chrono::milliseconds interval{0};
  // A count the page has not seen goes out at least this often, step or not (0: never).
  std::chrono::milliseconds heartbeat{0};
  // The report of the whole total goes out whatever the rate.
  bool wholeAlways = false;
};

// Downloads: a file of a few blocks is reported block by block; the rate, time left and stall
// notice of a slow link stay true by the heartbeat; the page ends on the whole file.
constexpr ProgressRules kDownloadProgressRules{ProgressRules::Step::kThousandthRise, 4, std::chrono::milliseconds(50),
                                               std::chrono::seconds(1), true};
// Extraction: the first chunk, then whole percents gained since the last report, at most one
// per 50 ms; no heartbeat and no report of the whole: the last report may stay below 100 %.
constexpr ProgressRules kExtractionProgressRules{ProgressRules::Step::kWholePercentGain, 1,
                                                 std::chrono::milliseconds(50), std::chrono::milliseconds(0), false};

class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict : uint8_t {
    kWait,  // not worth a report
    kHold,  // a step, but too soon: held as the one owed
    kSend,  // goes out now; counted as sent
  };

  explicit ProgressThrottle(const ProgressRules& rules) : rules_(rules), tokens_(rules.burst) {}

  // The report of done of todo (0 or all bits set while the total is unknown) at now.
  Verdict Judge(uint64_t done, uint64_t todo, Clock::time_point now = Clock::now());
  // True when the report goes out now (a held one waits for ReleaseHeld or a later step).
  bool Admit(uint64_t done, uint64_t todo, Clock::time_point now = Clock::now()) {
    return Judge(done, todo, now) == Verdict::kSend;
  }
  // True when a step is held back: it then counts as sent at now, and the caller sends it.
  bool ReleaseHeld(Clock::time_point now = Clock::now());

 private:
  bool IsStep(uint64_t done, uint64_t todo) const;
  bool TakeToken(Clock::time_point now);
  void Sent(Clock::time_point now);

  ProgressRules rules_;
  bool sentAny_ = false;
  bool held_ = false;
  uint64_t sentDone_ = 0;
  Clock::time_point sentAt_{};
  // The last step, sent or held.
  uint64_t stepDone_ = 0;
  int32_t stepPermille_ = 0;
  uint32_t tokens_;
  Clock::time_point refilled_{};
};
