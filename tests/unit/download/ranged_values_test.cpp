// The values the ranged transfer decides by: a 206's Content-Range, Accept-Ranges, part sizes
// and where a part is split.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "download/answer_checks.h"
#include "download/ranged_download.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Both ends are inclusive, so 0-499 is 500 bytes and the last must be below the total: 0-1234/1234
// is refused because a file of 1234 bytes ends at byte 1233. An unknown total (*) is refused too,
// and so is one that does not fit in 64 bits.
TEST(RangedValuesTest, ContentRange) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t first, last, total;
  };
  const Case cases[] = {
      {"bytes 0-499/1234", true, 0, 499, 1234},
      {"  BYTES 5-5/6 ", true, 5, 5, 6},
      {"bytes 16777216-33554431/33554432", true, 16777216, 33554431, 33554432},
      {"bytes 0-499/*", false, 0, 0, 0},
      {"bytes */1234", false, 0, 0, 0},
      {"bytes 500-499/1234", false, 0, 0, 0},
      {"bytes 0-1234/1234", false, 0, 0, 0},
      {"bytes=0-499/1234", false, 0, 0, 0},
      {"bytes -5-499/1234", false, 0, 0, 0},
      {"bytes 0-499/99999999999999999999", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ContentRange range;
    EXPECT_EQ(ParseContentRange(c.text, range), c.ok) << c.text;
    // The zeros in refused rows are placeholders; what range holds after a refusal is not checked.
    if (c.ok) {
      EXPECT_EQ(range.first, c.first) << c.text;
      EXPECT_EQ(range.last, c.last) << c.text;
      EXPECT_EQ(range.total, c.total) << c.text;
    }
  }
}

// Case and surrounding spaces do not matter and the unit may stand in a comma-separated list, but
// it must match as a whole word, so "bytesx" is refused.
TEST(RangedValuesTest, AcceptRanges) {
  EXPECT_TRUE(AcceptsByteRanges("bytes"));
  EXPECT_TRUE(AcceptsByteRanges(" Bytes "));
  EXPECT_TRUE(AcceptsByteRanges("other, bytes"));
  EXPECT_FALSE(AcceptsByteRanges("none"));
  EXPECT_FALSE(AcceptsByteRanges(""));
  EXPECT_FALSE(AcceptsByteRanges("bytesx"));
}

TEST(RangedValuesTest, RetryAfter) {
  struct Case {
    const char* text;
    std::optional<uint32_t> ms;
  };
  const Case cases[] = {
      {"5", 5000},
      {" 2\t", 2000},
      {"0", 0},
      {"31", 30000},
      // Past 2^64 / 1000 seconds: counted in ms it would wrap round to 384.
      {"18446744073709552", 30000},
      {"99999999999999999999", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
  };
  // 30000 is the cap in ms. "0" is a valid wait of no length and must stay distinct from nullopt,
  // which stands for text that gives no usable count of seconds, such as a date.
  for (const Case& c : cases) EXPECT_EQ(RetryAfterMs(c.text, 30000), c.ms) << c.text;
}

// Connections that take their parts as they become free, all at the same pace, cover the file
// with one part each where the parts fit, and finish close together.
TEST(RangedValuesTest, PartsCoverTheFileEvenlyAcrossTheConnections) {
  for (const uint64_t total : {16 * kMiB, 24 * kMiB + 7, 64 * kMiB, 1024 * kMiB, 5000 * kMiB + 3}) {
    for (const uint32_t connections : {2u, 4u, 8u, 16u}) {
      // Every connection's bytes still to come; the one with fewest left takes the next part.
      std::vector<uint64_t> left(connections, 0);
      uint64_t unclaimed = total;
      uint64_t parts = 0;
      while (unclaimed > 0) {
        auto next = std::min_element(left.begin(), left.end());
        const uint64_t done = *next;
        uint64_t inFlight = 0;
        for (uint64_t& bytes : left) {
          // Moves time on until the connection with least left is free. Taking its remainder from
          // each brings it to 0 and cannot wrap the others, which have at least as much.
          bytes -= done;
          inFlight += bytes;
        }
        const uint64_t part = NextPartBytes(unclaimed, inFlight, connections);
        // A part of 0 would keep this loop running for good, and one above unclaimed would wrap
        // the unsigned subtraction below, so these checks end the test at once.
        ASSERT_GT(part, 0u);
        ASSERT_LE(part, unclaimed);
        ASSERT_LE(part, 64 * kMiB + 4 * kMiB);
        // Only the part that ends the file may be under 4 MiB.
        if (part != unclaimed) {
          ASSERT_GE(part, 4 * kMiB);
        }
        *next = part;
        unclaimed -= part;
        ++parts;
      }
      // One part per connection, or fewer where parts of 4 MiB would not go round: 16 MiB over 8
      // connections gives 4.
      const uint64_t fewest = std::max<uint64_t>(1, std::min<uint64_t>(connections, total / (4 * kMiB)));
      if (total <= 64 * kMiB * connections) {
        EXPECT_LE(parts, fewest) << total << " over " << connections;
      }
      const auto [low, high] = std::minmax_element(left.begin(), left.end());
      // At equal pace, the gap in bytes left is the gap in finishing time. The slack for 1024 MiB
      // over 4 connections is 64 MiB, a quarter of an even share; for 64 MiB over 4 the 8 MiB
      // floor applies.
      EXPECT_LE(*high - *low, std::max<uint64_t>(total / connections / 4, 8 * kMiB)) << total << " over " << connections;
    }
  }
  EXPECT_EQ(NextPartBytes(1024 * kMiB, 0, 4), 64 * kMiB);
  EXPECT_EQ(NextPartBytes(64 * kMiB, 0, 4), 16 * kMiB);
  EXPECT_EQ(NextPartBytes(48 * kMiB, 16 * kMiB, 4), 16 * kMiB);
  // A part of 4 MiB would leave 3 MiB, below the minimum, so the part takes all 7.
  EXPECT_EQ(NextPartBytes(7 * kMiB, 0, 4), 7 * kMiB);
}

TEST(RangedValuesTest, BackOfAPart) {
  constexpr double kMBps = 1e6;
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    uint64_t from, end;
    double ownerRate, freeRate;
    milliseconds latency;
    // Where the free connection's share begins; equal to end when nothing is taken.
    uint64_t split;
  };
  const Case cases[] = {
      {"equal pace, no wait: the back half", 0, 64 * kMiB, 100 * kMBps, 100 * kMBps, milliseconds(0), 32 * kMiB},
      {"of what is left", 10 * kMiB + 262144, 20 * kMiB + 262144, 0, 0, milliseconds(0), 15 * kMiB + 262144},
      {"the owner keeps what it reads meanwhile", 0, 64 * kMiB, 16 * kMiB, 16 * kMiB, milliseconds(1000), 40 * kMiB},
      {"the owner is done first: no split", 0, 16 * kMiB, 16 * kMiB, 16 * kMiB, milliseconds(1000), 16 * kMiB},
      {"a slow owner keeps only its next block", 0, 8 * kMiB, 0.32 * kMBps, 100 * kMBps, milliseconds(1), 262144},
      {"whatever the part's size, once the pace shows it pays", 10 * kMiB, 17 * kMiB, 100 * kMBps, 100 * kMBps,
       milliseconds(1), 13 * kMiB + 3 * 262144},
      {"a back that saves less than the round trip is left", 0, 8 * kMiB, 100 * kMBps, 100 * kMBps, milliseconds(50),
       8 * kMiB},
      {"too little to move", 0, 1536 * 1024, 100 * kMBps, 100 * kMBps, milliseconds(0), 1536 * 1024},
      {"no pace known: only a large back", 10 * kMiB, 17 * kMiB, 0, 0, milliseconds(0), 17 * kMiB},
      {"block-aligned, not past half", 10 * kMiB + 5, 30 * kMiB + 5, 0, 0, milliseconds(0), 20 * kMiB + 262144},
  };
  for (const Case& c : cases) {
    // The owner reads on during the latency and the rest is shared by pace. With 64 MiB, 16 MiB/s
    // each and a wait of 1 s, the owner reads 16 MiB, half of the other 48 is 24, and the split
    // falls at 40 MiB. It is rounded up to a 256 KiB boundary of the file, so a half at 20 MiB + 5
    // moves to 20 MiB + 262144.
    EXPECT_EQ(TakeOverStart(c.from, c.end, c.ownerRate, c.freeRate, c.latency), c.split) << c.name;
  }
}

TEST(RangedValuesTest, OneConnectionSufficesByItsOwnPace) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    uint64_t bytes;
    milliseconds elapsed, answerWait;
    std::optional<bool> near;
  };
  const Case cases[] = {
      {"too soon to tell", 1 * kMiB, milliseconds(5), milliseconds(30), std::nullopt},
      {"a near server's pace shows at once", 8 * kMiB, milliseconds(5), milliseconds(30), true},
      {"a busy near machine: late headers, fast body", 20 * kMiB, milliseconds(15), milliseconds(25), true},
      {"one window per round trip is far", 4 * kMiB, milliseconds(25), milliseconds(50), false},
      {"looked at over half the answer's wait, at most 50 ms", 4 * kMiB, milliseconds(40), milliseconds(200),
       std::nullopt},
      {"and then judged", 4 * kMiB, milliseconds(50), milliseconds(200), false},
  };
  for (const Case& c : cases) {
    // The look lasts half the answer's wait, at most 50 ms: 25 ms for a wait of 50, 50 ms for one
    // of 200. A fast pace is accepted sooner, as with 8 MiB after 5 ms, while a slow one gives
    // nullopt until the look is over.
    EXPECT_EQ(OneConnectionSuffices(c.bytes, c.elapsed, c.answerWait), c.near) << c.name;
  }
}

TEST(RangedValuesTest, EarlyPartsTileA64MiBFileInPartsOf4To16MiB) {
  struct Case {
    uint32_t connections;
    uint64_t partBytes;
  };
  const Case cases[] = {{2, 16 * kMiB}, {4, 16 * kMiB}, {8, 8 * kMiB}, {16, 4 * kMiB}};
  for (const Case& c : cases) {
    // An even share of 64 MiB, limited to 16 MiB: 8 connections get 8 MiB each, while 2 get 16
    // rather than 32.
    EXPECT_EQ(EarlyPartStart(1, c.connections), c.partBytes) << c.connections;
    EXPECT_EQ(EarlyPartStart(c.connections - 1, c.connections), (c.connections - 1) * c.partBytes) << c.connections;
  }
}

}  // namespace
