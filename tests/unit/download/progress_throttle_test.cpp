// The progress throttle against a made-up clock: which of a sequence of reports go out.
#include "download/progress_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using std::chrono::milliseconds;

// The time is an offset from the start of the sequence and not a gap since the previous report.
struct Report {
  uint64_t done;
  uint64_t todo;
  int64_t atMs;
};

// The indexes of the reports the throttle lets through.
std::vector<size_t> Admitted(const std::vector<Report>& reports) {
  // The throttle remembers what it let through, so a sequence starts with a new one.
  ProgressThrottle throttle;
  const auto t0 = ProgressThrottle::Clock::now();
  std::vector<size_t> out;
  for (size_t i = 0; i < reports.size(); ++i) {
    // The time is passed in, so seconds of a transfer are tested without waiting.
    if (throttle.Admit(reports[i].done, reports[i].todo, t0 + milliseconds(reports[i].atMs))) out.push_back(i);
  }
  return out;
}

constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(ProgressThrottleTest, Cases) {
  struct Case {
    const char* name;
    std::vector<Report> reports;
    // Positions in the list above, counted from 0.
    std::vector<size_t> admitted;
  };
  // Two cases traced. Of 1000000 bytes a thousandth is 1000: 1500 is still in the first one and
  // waits, 2000 reaches the second and goes out. In the slow transfer 2 MiB of 1 GiB stay within
  // one thousandth: 900 ms is 800 after the last report and waits, 1100 is a full second after it
  // and goes out, and 2200 waits because the count has not moved.
  const Case cases[] = {
      {"a small file at once: the size, every block and the end",
       {{0, 600000, 0}, {262144, 600000, 0}, {524288, 600000, 0}, {600000, 600000, 0}},
       {0, 1, 2, 3}},
      {"thousandths that do not rise wait, once the first one has come",
       {{500, 1000000, 0}, {1000, 1000000, 1}, {1500, 1000000, 2}, {2000, 1000000, 3}},
       {0, 1, 3}},
      {"within a thousandth of the start every report counts",
       {{100, 1000000, 0}, {200, 1000000, 1}, {300, 1000000, 2}},
       {0, 1, 2}},
      {"after the first few at once, one per 50 ms; the end whatever the rate",
       {{1 * kGiB / 8, kGiB, 0}, {2 * kGiB / 8, kGiB, 1}, {3 * kGiB / 8, kGiB, 2}, {4 * kGiB / 8, kGiB, 3},
        {5 * kGiB / 8, kGiB, 4}, {6 * kGiB / 8, kGiB, 49}, {7 * kGiB / 8, kGiB, 54}, {kGiB - 1, kGiB, 60},
        {kGiB, kGiB, 61}},
       {0, 1, 2, 3, 6, 8}},
      {"the end is reported once",
       {{0, 1000, 0}, {1000, 1000, 100}, {1000, 1000, 200}},
       {0, 1}},
      {"a slow transfer is reported every second though its share stays the same",
       {{0, kGiB, 0}, {2 << 20, kGiB, 100}, {(2 << 20) + 1, kGiB, 900}, {(2 << 20) + 2, kGiB, 1100},
        {(2 << 20) + 2, kGiB, 2200}},
       {0, 1, 3}},
      {"an unknown size (0 or all bits set) is reported at the rate alone",
       {{100, kUnknown, 0}, {200, kUnknown, 1}, {300, kUnknown, 2}, {400, 0, 3}, {500, 0, 4}, {600, 0, 300}},
       {0, 1, 2, 3, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Admitted(c.reports), c.admitted) << c.name;
  }
}

TEST(ProgressThrottleTest, AGigabyteAtDiskSpeedSendsAFewDozenReports) {
  // 4096 blocks of 256 KiB in one second: at most the first few, 20 a second and the end.
  ProgressThrottle throttle;
  const auto t0 = ProgressThrottle::Clock::now();
  size_t sent = throttle.Admit(0, kGiB, t0) ? 1 : 0;
  // 4096 times 262144 is exactly 1 GiB, so the last call reports the end.
  for (uint64_t block = 1; block <= 4096; ++block) {
    const auto at = t0 + std::chrono::microseconds(block * 1000000 / 4096);
    sent += throttle.Admit(block * 262144, kGiB, at) ? 1 : 0;
  }
  EXPECT_GE(sent, 20u);
  // One for the start, one for the end, the burst, and 20 for a second at one per 50 ms.
  EXPECT_LE(sent, 2 + ProgressThrottle::kBurst + 20);
  EXPECT_FALSE(throttle.Owes(kGiB));
}

TEST(ProgressThrottleTest, OwesTheLastCountHeldBack) {
  ProgressThrottle throttle;
  const auto t0 = ProgressThrottle::Clock::now();
  // Nothing has been sent yet, so even a count of 0 is owed.
  EXPECT_TRUE(throttle.Owes(0));
  uint64_t done = 0;
  // With the size unknown the rate alone decides, and as the clock stands still no new allowance
  // comes in.
  for (int i = 0; i < 10; ++i) throttle.Admit(done += 1000, 0, t0);
  EXPECT_TRUE(throttle.Owes(done));  // the burst is spent: the later ones were held
  // The same count that was held back goes out once 50 ms have passed, which settles the debt.
  EXPECT_TRUE(throttle.Admit(done, 0, t0 + milliseconds(50)));
  EXPECT_FALSE(throttle.Owes(done));
}

}  // namespace
