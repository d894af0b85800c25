#include "install/entry_lanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "install/write_behind.h"

TEST(EntryLanes, SmallJobsStayOnTheFirstLanesAndLargeOnesSpreadOverAll) {
  constexpr size_t kLanes = 8;
  constexpr size_t kSmallLanes = 2;
  std::mutex mutex;
  std::vector<size_t> smallLanesUsed;
  std::vector<size_t> largeLanesUsed;
  std::atomic<int> largeRunning{0};
  std::atomic<int> mostLargeAtOnce{0};
  {
    EntryLanes lanes(kLanes, kSmallLanes);
    for (int i = 0; i < 400; ++i) {
      // Eight rounds of 50 hold 6 large jobs each: 48 large and 352 small, the totals asserted
      // below.
      const bool large = i % 50 < 6;  // runs of large jobs among small ones
      lanes.Queue(
          [&, large](size_t lane) {
            if (large) {
              const int now = ++largeRunning;
              int most = mostLargeAtOnce.load();
              // A failed exchange reloads most, so the loop ends once the peak is at least now.
              while (now > most && !mostLargeAtOnce.compare_exchange_weak(most, now)) {
              }
              // Holding each large job open makes them overlap; without it the peak could stay at
              // two or below.
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
              --largeRunning;
            }
            std::lock_guard lock(mutex);
            (large ? largeLanesUsed : smallLanesUsed).push_back(lane);
          },
          large);
    }
  }  // every queued job has run once the lanes are gone
  ASSERT_EQ(smallLanesUsed.size(), 352u);
  ASSERT_EQ(largeLanesUsed.size(), 48u);
  for (size_t lane : smallLanesUsed) EXPECT_LT(lane, kSmallLanes);
  for (size_t lane : largeLanesUsed) EXPECT_LT(lane, kLanes);
  EXPECT_GT(mostLargeAtOnce.load(), static_cast<int>(kSmallLanes));
}

// Small jobs wait for the lane they were queued on, unless it is busy with a backlog and another
// is idle: fewer than 4 waiting do not wake another lane, so of 10 jobs queued behind a held
// lane at least 7 run on the other one while it is held.
TEST(EntryLanes, AnIdleSmallLaneTakesOverTheBacklogOfABusyOne) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<size_t> held;
  std::future<size_t> heldLane = held.get_future();
  size_t busy = 0;
  std::mutex mutex;
  std::vector<size_t> ranOn;
  std::vector<size_t> ranWhileHeld;
  {
    EntryLanes lanes(3, 2);
    ASSERT_EQ(lanes.SmallLanes(), 2u);
    // Holds lane 0, or lane 1 if that was idle first and took it over.
    lanes.Queue(
        [released, &held](size_t lane) {
          held.set_value(lane);
          released.wait();
        },
        false, 0);
    busy = heldLane.get();
    for (int i = 0; i < 10; ++i) {
      lanes.Queue(
          [&](size_t lane) {
            std::lock_guard lock(mutex);
            ranOn.push_back(lane);
          },
          false, 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex);
        if (ranOn.size() >= 7) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
      std::lock_guard lock(mutex);
      ranWhileHeld = ranOn;
    }
    release.set_value();
  }
  // On the other small lane while one was held; none on the lane for large jobs; each job once.
  ASSERT_LT(busy, 2u);
  EXPECT_GE(ranWhileHeld.size(), 7u);
  EXPECT_EQ(ranWhileHeld, std::vector<size_t>(ranWhileHeld.size(), 1 - busy));
  EXPECT_EQ(ranOn.size(), 10u);
}

TEST(EntryLanes, WithoutThreadsJobsRunOnTheCaller) {
  EntryLanes lanes(0, 4);
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  lanes.Queue([&](size_t lane) {
    EXPECT_EQ(lane, 0u);
    ranOn = std::this_thread::get_id();
  }, true);
  // Read with no wait after Queue, so the job must have run inside that call.
  EXPECT_EQ(ranOn, caller);
}

TEST(WriteBehind, ChunksArriveInOrderAndAFailedWriteStopsThePushes) {
  std::string written;
  {
    WriteBehind behind([&](const void* data, size_t length) {
      written.append(static_cast<const char*>(data), length);
      return true;
    });
    ASSERT_TRUE(behind.Started());
    std::string expected;
    // Pieces larger than a buffer are split; more of them than there are buffers.
    for (int i = 0; i < 20; ++i) {
      // Lengths cycle through about 1/3, 2/3, 1 and 4/3 of a buffer, and each piece has its own
      // letter, so swapped chunks would show.
      const std::string piece(WriteBehind::kBufferSize / 3 * (i % 4 + 1), static_cast<char>('a' + i));
      expected += piece;
      ASSERT_TRUE(behind.Push(piece.data(), piece.size()));
    }
    ASSERT_TRUE(behind.Finish());
    EXPECT_EQ(written, expected);
  }

  int calls = 0;
  WriteBehind failing([&](const void*, size_t) { return ++calls < 3; });
  const std::string piece(1000, 'x');
  bool refused = false;
  // A push may be accepted before the failed third write is noticed, hence the retries with a
  // pause.
  for (int i = 0; i < 100 && !refused; ++i) {
    refused = !failing.Push(piece.data(), piece.size());
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(failing.Finish());
  EXPECT_EQ(calls, 3);  // nothing written after the failed write
}
