// The values the ranged transfer decides by: a 206's Content-Range, Accept-Ranges, part sizes
// and where a part is split.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "download/ranged_download.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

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
    if (c.ok) {
      EXPECT_EQ(range.first, c.first) << c.text;
      EXPECT_EQ(range.last, c.last) << c.text;
      EXPECT_EQ(range.total, c.total) << c.text;
    }
  }
}

TEST(RangedValuesTest, AcceptRanges) {
  EXPECT_TRUE(AcceptsByteRanges("bytes"));
  EXPECT_TRUE(AcceptsByteRanges(" Bytes "));
  EXPECT_TRUE(AcceptsByteRanges("other, bytes"));
  EXPECT_FALSE(AcceptsByteRanges("none"));
  EXPECT_FALSE(AcceptsByteRanges(""));
  EXPECT_FALSE(AcceptsByteRanges("bytesx"));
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
          bytes -= done;
          inFlight += bytes;
        }
        const uint64_t part = NextPartBytes(unclaimed, inFlight, connections);
        ASSERT_GT(part, 0u);
        ASSERT_LE(part, unclaimed);
        ASSERT_LE(part, 64 * kMiB + 4 * kMiB);
        if (part != unclaimed) {
          ASSERT_GE(part, 4 * kMiB);
        }
        *next = part;
        unclaimed -= part;
        ++parts;
      }
      const uint64_t fewest = std::max<uint64_t>(1, std::min<uint64_t>(connections, total / (4 * kMiB)));
      if (total <= 64 * kMiB * connections) {
        EXPECT_LE(parts, fewest) << total << " over " << connections;
      }
      const auto [low, high] = std::minmax_element(left.begin(), left.end());
      EXPECT_LE(*high - *low, std::max<uint64_t>(total / connections / 4, 8 * kMiB)) << total << " over " << connections;
    }
  }
  EXPECT_EQ(NextPartBytes(1024 * kMiB, 0, 4), 64 * kMiB);
  EXPECT_EQ(NextPartBytes(64 * kMiB, 0, 4), 16 * kMiB);
  EXPECT_EQ(NextPartBytes(48 * kMiB, 16 * kMiB, 4), 16 * kMiB);
  EXPECT_EQ(NextPartBytes(7 * kMiB, 0, 4), 7 * kMiB);
}

TEST(RangedValuesTest, BackOfAPart) {
  struct Case {
    uint64_t position, reserved, end, lag, split;
  };
  const Case cases[] = {
      {0, 0, 64 * kMiB, 0, 32 * kMiB},                                  // untouched, no lag: the back half
      {10 * kMiB, 10 * kMiB + 262144, 20 * kMiB + 262144, 0, 15 * kMiB + 262144},  // of what is left
      {0, 40 * kMiB, 48 * kMiB, 0, 44 * kMiB},                          // never inside the read under way
      {0, 0, 64 * kMiB, 16 * kMiB, 40 * kMiB},                          // the owner keeps what it reads meanwhile
      {0, 0, 16 * kMiB, 16 * kMiB, 16 * kMiB},                          // the owner is done first: no split
      {10 * kMiB, 10 * kMiB, 17 * kMiB, 0, 17 * kMiB},                  // too little left: no split
      {10 * kMiB + 5, 10 * kMiB + 5, 30 * kMiB + 5, 0, 20 * kMiB + 262144},  // block-aligned, not past half
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BackHalfStart(c.position, c.reserved, c.end, c.lag), c.split) << c.position << " " << c.end;
  }
}

TEST(RangedValuesTest, EarlyPartsTileA64MiBFileInPartsOf4To16MiB) {
  struct Case {
    uint32_t connections;
    uint64_t partBytes;
  };
  const Case cases[] = {{2, 16 * kMiB}, {4, 16 * kMiB}, {8, 8 * kMiB}, {16, 4 * kMiB}};
  for (const Case& c : cases) {
    EXPECT_EQ(EarlyPartStart(1, c.connections), c.partBytes) << c.connections;
    EXPECT_EQ(EarlyPartStart(c.connections - 1, c.connections), (c.connections - 1) * c.partBytes) << c.connections;
  }
}

}  // namespace
