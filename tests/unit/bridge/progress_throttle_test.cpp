// The progress throttle against a made-up clock: what becomes of each report of a sequence,
// under the rules of a download and of an extraction.
#include "bridge/progress_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kGiB = uint64_t{1} << 30;
// In place of a count: the sender hands over the report held back, if any.
constexpr uint64_t kRelease = kUnknown - 1;

struct Report {
  uint64_t done;
  uint64_t todo;
  int64_t atMs;
};

// One letter a report: S sent, H held, - not worth a report; for a release, R when a held one
// went out and . when none was held.
std::string Verdicts(const ProgressRules& rules, const std::vector<Report>& reports) {
  // A new throttle for each sequence, since it remembers what it last sent and what it holds.
  ProgressThrottle throttle(rules);
  const auto t0 = ProgressThrottle::Clock::now();
  std::string out;
  for (const Report& r : reports) {
    // The time is handed in with each call, so a sequence that spans a minute runs without
    // waiting.
    const auto at = t0 + milliseconds(r.atMs);
    if (r.done == kRelease) {
      out += throttle.ReleaseHeld(at) ? 'R' : '.';
      continue;
    }
    switch (throttle.Judge(r.done, r.todo, at)) {
      case ProgressThrottle::Verdict::kSend:
        out += 'S';
        break;
      case ProgressThrottle::Verdict::kHold:
        out += 'H';
        break;
      case ProgressThrottle::Verdict::kWait:
        out += '-';
        break;
    }
  }
  return out;
}

TEST(ProgressThrottleTest, Cases) {
  struct Case {
    const char* name;
    const ProgressRules& rules;
    std::vector<Report> reports;
    const char* verdicts;
  };
  // In the row with 50 ms steps, four reports go out by 3 ms, those at 4 and 49 ms are held, and
  // 54 ms is far enough from 3 ms to send. The one at 60 ms is held again, but the end at 61 ms
  // goes out at once and leaves nothing to release. In the slow row one more byte is enough at
  // 1100 ms, a second after the last send, while at 2200 ms the count has not moved and the report
  // waits.
  const ProgressRules& download = kDownloadProgressRules;
  // With 10000 in all, a percent is 100. In the last row 200 is held at 20 ms, so 250 is only half
  // a step further and waits, and 300 takes the place of 200 as the held count. Releasing 300 at
  // 45 ms does not delay the next send: 400 goes out at 70 ms. The end has no exemption here, so
  // 995 to 1000 of 1000 is half a percent and stays unreported.
  const ProgressRules& extraction = kExtractionProgressRules;
  const Case cases[] = {
      // Downloads.
      {"a small file at once: the size, every block and the end",
       download,
       {{0, 600000, 0}, {262144, 600000, 0}, {524288, 600000, 0}, {600000, 600000, 0}},
       "SSSS"},
      {"thousandths that do not rise wait, once the first one has come",
       download,
       {{500, 1000000, 0}, {1000, 1000000, 1}, {1500, 1000000, 2}, {2000, 1000000, 3}},
       "SS-S"},
      {"within a thousandth of the start every report counts",
       download,
       {{100, 1000000, 0}, {200, 1000000, 1}, {300, 1000000, 2}},
       "SSS"},
      {"after the first few at once, one per 50 ms; the end whatever the rate",
       download,
       {{1 * kGiB / 8, kGiB, 0},
        {2 * kGiB / 8, kGiB, 1},
        {3 * kGiB / 8, kGiB, 2},
        {4 * kGiB / 8, kGiB, 3},
        {5 * kGiB / 8, kGiB, 4},
        {6 * kGiB / 8, kGiB, 49},
        {7 * kGiB / 8, kGiB, 54},
        {kGiB - 1, kGiB, 60},
        {kGiB, kGiB, 61},
        {kRelease, 0, 62}},
       "SSSSHHSHS."},
      {"the end is reported once", download, {{0, 1000, 0}, {1000, 1000, 100}, {1000, 1000, 200}}, "SS-"},
      {"a slow transfer is reported every second though its share stays the same",
       download,
       {{0, kGiB, 0},
        {2 << 20, kGiB, 100},
        {(2 << 20) + 1, kGiB, 900},
        {(2 << 20) + 2, kGiB, 1100},
        {(2 << 20) + 2, kGiB, 2200}},
       "SS-S-"},
      {"an unknown size (0 or all bits set) is reported at the rate alone; the count held at the end is handed over",
       download,
       {{100, kUnknown, 0},
        {200, kUnknown, 1},
        {300, kUnknown, 2},
        {400, 0, 3},
        {500, 0, 4},
        {kRelease, 0, 5},
        {kRelease, 0, 6},
        {600, 0, 300}},
       "SSSSHR.S"},
      {"a held thousandth is the one the next rise is measured from",
       download,
       {{0, 1000000, 0},
        {1000, 1000000, 0},
        {2000, 1000000, 0},
        {3000, 1000000, 0},
        {4000, 1000000, 0},
        {4500, 1000000, 60},
        {5000, 1000000, 61}},
       "SSSSH-S"},
      // Extraction: the first chunk, then whole percents gained since the last report.
      {"each chunk adds half a percent: the first, then every second one",
       extraction,
       {{1000, 200000, 0}, {2000, 200000, 100}, {3000, 200000, 200}, {4000, 200000, 300}, {5000, 200000, 400}},
       "S-S-S"},
      {"chunks below a percent report once their sum since the last report reaches one",
       extraction,
       {{3000, 1000000, 0}, {6000, 1000000, 100}, {9000, 1000000, 200}, {12000, 1000000, 300}, {15000, 1000000, 400}},
       "S---S"},
      {"the whole total less than a percent after the last report is not reported, however long it waits",
       extraction,
       {{995, 1000, 0}, {1000, 1000, 60000}, {kRelease, 0, 60001}},
       "S-."},
      {"a step within 50 ms is held, later steps count from it, and it goes out when handed over",
       extraction,
       {{100, 10000, 0},
        {150, 10000, 10},
        {200, 10000, 20},
        {250, 10000, 30},
        {300, 10000, 40},
        {kRelease, 0, 45},
        {350, 10000, 60},
        {400, 10000, 70},
        {kRelease, 0, 80}},
       "S-H-HR-S."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Verdicts(c.rules, c.reports), c.verdicts) << c.name;
  }
}

TEST(ProgressThrottleTest, AGigabyteAtDiskSpeedSendsAFewDozenReports) {
  // 4096 blocks of 256 KiB in one second: at most the first few, 20 a second and the end.
  ProgressThrottle throttle(kDownloadProgressRules);
  const auto t0 = ProgressThrottle::Clock::now();
  size_t sent = throttle.Admit(0, kGiB, t0) ? 1 : 0;
  for (uint64_t block = 1; block <= 4096; ++block) {
    // Multiplying before dividing keeps the fraction: a block comes about every 244 microseconds
    // and block 4096 falls on exactly one second.
    const auto at = t0 + std::chrono::microseconds(block * 1000000 / 4096);
    sent += throttle.Admit(block * 262144, kGiB, at) ? 1 : 0;
  }
  // A thousandth of a GiB is about 4.1 blocks, or one millisecond here, so the share rises often
  // enough that only the rate limits the count.
  EXPECT_GE(sent, 20u);
  // The 2 stands for the start and the end, and 20 is one second divided into steps of 50 ms.
  EXPECT_LE(sent, 2 + kDownloadProgressRules.burst + 20);
  // The last block reached the total and was sent, so no older count may be left to go out after
  // it.
  EXPECT_FALSE(throttle.ReleaseHeld(t0 + std::chrono::seconds(1)));
}

}  // namespace
