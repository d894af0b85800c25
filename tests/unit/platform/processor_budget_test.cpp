// The processors the process may use: its affinity and its CPU quota.
#include <gtest/gtest.h>

#include <optional>

#include "platform/processor_budget.h"

#ifndef _WIN32
#include <sched.h>
#endif

namespace {

TEST(ProcessorBudget, QuotaInWholeProcessorsRoundedUp) {
  const struct {
    const char* text;
    std::optional<size_t> processors;
  } cases[] = {
      {"max 100000\n", std::nullopt},  // cgroup v2 without a limit
      {"-1 100000", std::nullopt},     // cgroup v1 without a limit
      {"200000 100000\n", 2},
      {"150000 100000", 2},
      {"50000 100000", 1},
      {"1 100000", 1},
      {"1600000 100000", 16},
      {"0 100000", std::nullopt},
      {"100000 0", std::nullopt},
      {"100000", std::nullopt},
      {"", std::nullopt},
      {"100000 100000 7", std::nullopt},
      {"lots 100000", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ProcessorsOfQuota(c.text), c.processors) << '"' << c.text << '"';
  }
}

#ifndef _WIN32
// What taskset does to a program: the affinity mask, not the machine's count, decides.
TEST(ProcessorBudget, FollowsTheAffinityMask) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  if (CPU_COUNT(&original) < 2) GTEST_SKIP() << "needs two processors to pin to";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &original)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  const size_t pinned = platform::UsableProcessors();
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_LE(pinned, 2u);  // a quota below two would lower it further
  EXPECT_GE(pinned, 1u);
}
#endif

}  // namespace
