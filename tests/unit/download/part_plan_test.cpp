// The part plan against a made-up clock: what connections are given to read, and when a part
// moves to another connection.
#include "download/part_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
using std::chrono::milliseconds;

// One call on the plan at atMs, and what it must give, written out: "[start,end)" for a part,
// "none", "true"/"false", or the connection slots returned, "slots 1 2".
struct Step {
  // Stalled, Extend and Prefix act on the whole plan and ignore slot and index. Claim, TakeOver
  // and Idle use the slot but not the index.
  enum Op { Claim, TakeOver, Answer, Write, Release, Pause, Idle, Stalled, Extend, Prefix } op;
  uint32_t slot = 0;
  size_t index = 0;
  // Pause and Idle read it as a flag: nonzero turns the state on, zero turns it off.
  uint64_t bytes = 0;  // Write: bytes; Answer: latency in ms
  // Counted from the moment the parts are laid out, not from the step before. Steps may go back in
  // time: one scenario asks at 5000 and then at 3099.
  int64_t atMs = 0;
  // If left empty, the result is not compared. Pause and Idle steps leave it empty because they
  // give nothing to compare.
  std::string expect;
};

// total is in bytes; early is the number of early parts asked of LayOut and may be more than the
// file has room for: 24 MiB over 4 connections with 3 asked for is already covered by [0,16 MiB)
// and [16 MiB,24 MiB).
struct Scenario {
  const char* name;
  uint64_t total;
  uint32_t connections;
  uint32_t early;
  std::vector<Step> steps;
};

// The start is the part's current position, not its first byte, so a part of [16 MiB,32 MiB) that
// has received 1 MiB reads as [17 MiB,32 MiB).
std::string Describe(const PartPlan& plan, size_t index) {
  const PartPlan::Part& part = plan.part(index);
  return "[" + std::to_string(part.Position()) + "," + std::to_string(part.end) + ")";
}

// One plan lives through all the steps, so each expectation depends on the steps before it, and a
// later mismatch may only follow from the first.
void Play(const Scenario& s) {
  PartPlan plan(s.total, s.connections);
  // The real clock is read once and later times are added to it, so a stall of 3 seconds costs no
  // waiting and the outcome does not depend on how fast the test runs.
  const auto t0 = PartPlan::Clock::now();
  plan.LayOut(s.early, t0);
  for (size_t i = 0; i < s.steps.size(); ++i) {
    const Step& step = s.steps[i];
    const auto at = t0 + milliseconds(step.atMs);
    std::string got;
    switch (step.op) {
      case Step::Claim:
      case Step::TakeOver: {
        const auto index = plan.Claim(step.slot, step.op == Step::TakeOver, at);
        got = index ? Describe(plan, *index) : "none";
        break;
      }
      case Step::Answer:
        got = plan.Answered(step.index, step.slot, milliseconds(step.bytes), at) ? "true" : "false";
        break;
      case Step::Write:
        got = plan.Wrote(step.index, step.slot, step.bytes, at) ? "true" : "false";
        break;
      case Step::Release:
        plan.Release(step.index, step.slot);
        got = Describe(plan, step.index);
        break;
      case Step::Pause:
        plan.Pausing(step.index, step.slot, step.bytes != 0, at);
        break;
      case Step::Idle:
        plan.SetIdle(step.slot, step.bytes != 0);
        break;
      case Step::Stalled: {
        got = "slots";
        // The slots are joined in the order the plan returns them, so that order is compared too.
        // A bare "slots" means none was released.
        for (const uint32_t slot : plan.ReleaseStalled(at)) got += " " + std::to_string(slot);
        break;
      }
      case Step::Extend: {
        std::optional<uint32_t> dropped;
        // ExtendFirst runs before Describe, so the text shows part 0 with its new end. dropped is
        // set when part 0 grows over a part that a connection held, and names that connection's
        // slot.
        got = plan.ExtendFirst(dropped) ? Describe(plan, 0) : "none";
        if (dropped) got += " dropping " + std::to_string(*dropped);
        break;
      }
      case Step::Prefix:
        got = std::to_string(plan.Prefix());
        break;
    }
    if (!step.expect.empty()) {
      EXPECT_EQ(got, step.expect) << s.name << ", step " << i;
    }
  }
}

// Must keep the same form as Describe, since the two are compared as text.
std::string Range(uint64_t start, uint64_t end) {
  return "[" + std::to_string(start) + "," + std::to_string(end) + ")";
}

// The stall limit is met exactly at 3000 ms without progress: with the last bytes at 100, nothing
// is released at 3099 and slot 1 is at 3100. When part 0 runs on over unclaimed bytes it takes 48
// MiB / 4 = 12 MiB, up to 28 MiB. The next claim counts those 12 as in flight and gets (36 + 12) /
// 4 = 12 MiB, up to 40 MiB.
TEST(PartPlanTest, Scenarios) {
  const uint64_t M = kMiB;
  // Where the back of the part ending last is taken, part 1 has 4 MiB left at 12 MiB/s, about 333
  // ms, against 143 ms for part 2 and 67 ms for part 0. Slot 3 therefore gets part 1's back, from
  // 29.75 MiB.
  const Scenario scenarios[] = {
      {"without early parts: an even share each, then nothing to claim",
       64 * M,
       4,
       0,
       {{Step::Claim, 1, 0, 0, 0, Range(16 * M, 32 * M)},
        {Step::Claim, 2, 0, 0, 0, Range(32 * M, 48 * M)},
        {Step::Claim, 3, 0, 0, 0, Range(48 * M, 64 * M)},
        {Step::Claim, 1, 0, 0, 0, "none"}}},
      {"the early parts in the file follow the first one",
       24 * M,
       4,
       3,
       {{Step::Claim, 2, 0, 0, 0, "none"}, {Step::Prefix, 0, 0, 0, 0, "0"}}},
      {"a part handed back comes first and keeps what arrived",
       64 * M,
       4,
       0,
       {{Step::Claim, 1, 0, 0, 0, Range(16 * M, 32 * M)},
        {Step::Answer, 1, 1, 5, 0, "true"},
        {Step::Write, 1, 1, M, 10, "true"},
        {Step::Release, 1, 1, 0, 10, Range(17 * M, 32 * M)},
        {Step::Write, 1, 1, M, 20, "false"},  // what the old owner still writes is not counted
        {Step::Claim, 2, 0, 0, 20, Range(17 * M, 32 * M)},
        {Step::Answer, 1, 1, 5, 20, "false"}}},
      {"a part without progress goes back only while a connection is idle",
       24 * M,
       4,
       1,
       {{Step::Answer, 1, 1, 5, 0, "true"},
        {Step::Write, 1, 1, M, 100, "true"},
        {Step::Write, 0, 0, M, 3000, "true"},
        {Step::Stalled, 0, 0, 0, 5000, "slots"},
        {Step::Idle, 2, 0, 1, 5000, ""},
        {Step::Stalled, 0, 0, 0, 3099, "slots"},
        {Step::Stalled, 0, 0, 0, 3100, "slots 1"},
        {Step::TakeOver, 2, 0, 0, 3100, Range(17 * M, 24 * M)}}},
      {"an early part whose answer never comes goes back; a pausing one does not",
       24 * M,
       16,
       5,
       {{Step::Pause, 2, 2, 1, 0, ""},
        {Step::Answer, 3, 3, 5, 0, "true"},
        {Step::Answer, 4, 4, 5, 0, "true"},
        {Step::Answer, 5, 5, 5, 0, "true"},
        {Step::Idle, 6, 0, 1, 0, ""},
        {Step::Write, 0, 0, M, 3000, "true"},
        {Step::Write, 3, 3, M, 3000, "true"},
        {Step::Write, 4, 4, M, 3000, "true"},
        {Step::Write, 5, 5, M, 3000, "true"},
        {Step::Stalled, 0, 0, 0, 3000, "slots 1"}}},
      {"the whole-file answer runs on over a part of which nothing came, not over one begun",
       24 * M,
       16,
       2,
       {{Step::Write, 0, 0, 4 * M, 10, "true"},
        {Step::Extend, 0, 0, 0, 10, Range(4 * M, 8 * M) + " dropping 1"},
        {Step::Answer, 1, 1, 5, 20, "false"},
        {Step::Answer, 2, 2, 5, 20, "true"},
        {Step::Write, 2, 2, 1, 30, "true"},
        {Step::Write, 0, 0, 4 * M, 40, "true"},
        {Step::Extend, 0, 0, 0, 40, "none"},
        {Step::Prefix, 0, 0, 0, 40, std::to_string(8 * M + 1)}}},
      {"and over unclaimed bytes, a share at a time",
       64 * M,
       4,
       0,
       {{Step::Write, 0, 0, 16 * M, 10, "true"},
        {Step::Extend, 0, 0, 0, 10, Range(16 * M, 28 * M)},
        {Step::Claim, 1, 0, 0, 10, Range(28 * M, 40 * M)}}},
      {"a free connection takes nearly all of a slow part's back",
       24 * M,
       4,
       1,
       {{Step::Answer, 1, 1, 1, 0, "true"},
        {Step::Write, 1, 1, 8 * M, 200, "true"},  // 42 MB/s, done
        {Step::Write, 0, 0, M, 1000, "true"},     // 1 MB/s
        {Step::TakeOver, 1, 0, 0, 1000, Range(M + 2 * 262144, 16 * M)},
        {Step::Prefix, 0, 0, 0, 1000, std::to_string(M)}}},
      {"the back taken is of the part that would end last, not of the one with most left",
       64 * M,
       4,
       0,
       {{Step::Claim, 1, 0, 0, 0, Range(16 * M, 32 * M)},
        {Step::Claim, 2, 0, 0, 0, Range(32 * M, 48 * M)},
        {Step::Claim, 3, 0, 0, 0, Range(48 * M, 64 * M)},
        {Step::Answer, 1, 1, 1, 0, "true"},
        {Step::Answer, 2, 2, 1, 0, "true"},
        {Step::Answer, 3, 3, 1, 0, "true"},
        {Step::Write, 0, 0, 15 * M, 1000, "true"},  // 1 MiB left at 15 MiB/s
        {Step::Write, 1, 1, 12 * M, 1000, "true"},  // 4 MiB left at 12 MiB/s
        {Step::Write, 2, 2, 14 * M, 1000, "true"},  // 2 MiB left at 14 MiB/s
        {Step::Write, 3, 3, 16 * M, 1000, "true"},  // done
        {Step::TakeOver, 3, 0, 0, 1000, Range(29 * M + 3 * 262144, 32 * M)},
        {Step::TakeOver, 3, 0, 0, 1000, "none"}}},
      {"no back is taken while its owner pauses",
       24 * M,
       4,
       1,
       {{Step::Answer, 1, 1, 1, 0, "true"},
        {Step::Write, 1, 1, 8 * M, 200, "true"},
        {Step::Pause, 0, 0, 1, 300, ""},
        {Step::TakeOver, 1, 0, 0, 1000, "none"}}},
  };
  for (const Scenario& s : scenarios) Play(s);
}

}  // namespace
