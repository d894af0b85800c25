// The values the ranged transfer decides by: a 206's Content-Range, Accept-Ranges, part sizes.
#include <gtest/gtest.h>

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

TEST(RangedValuesTest, PartsCoverTheFileAndShrinkTowardsTheEnd) {
  for (const uint64_t total : {16 * kMiB, 24 * kMiB + 7, 1024 * kMiB, 5000 * kMiB + 3}) {
    for (const uint32_t connections : {2u, 4u, 8u, 16u}) {
      uint64_t left = total;
      uint64_t previous = UINT64_MAX;
      while (left > 0) {
        const uint64_t part = NextPartBytes(left, connections);
        ASSERT_GT(part, 0u);
        ASSERT_LE(part, left);
        // Every part but the whole rest is at least 4 MiB, and none is larger than the one before.
        if (part != left) {
          EXPECT_GE(part, 4 * kMiB);
          EXPECT_LE(part, previous);
        }
        previous = part;
        left -= part;
      }
    }
  }
  EXPECT_EQ(NextPartBytes(1024 * kMiB, 4), 64 * kMiB);
  EXPECT_EQ(NextPartBytes(7 * kMiB, 4), 7 * kMiB);
}

}  // namespace
