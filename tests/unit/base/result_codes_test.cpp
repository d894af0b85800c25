/*
 * Pins how error codes are built and printed, by comparing whole values or just the low 16 bits
 * and the sign.
 */
#include "base/result_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

TEST(FormatHresultTest, UpperCaseHexWithoutLeadingZeros) {
  const std::pair<uint32_t, const char*> cases[] = {
      {2147942405u, "0x80070005"}, {0, "0x0"}, {0xFFFFFFFFu, "0xFFFFFFFF"}, {0x2EE7, "0x2EE7"}, {10, "0xA"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(FormatHresult(code), text);
}

TEST(HresultFromWin32Test, WrapsTheLowBitsAndKeepsZero) {
  EXPECT_EQ(HresultFromWin32(0), 0);
  // 0x80070005 is the failure bit, facility 7 and code 5.
  EXPECT_EQ(static_cast<uint32_t>(HresultFromWin32(5)), 0x80070005u);
  EXPECT_EQ(static_cast<uint32_t>(HresultFromWin32(12007)) & 0xFFFF, 12007u);
  EXPECT_EQ(static_cast<uint32_t>(HresultFromWin32(404)) & 0xFFFF, 404u);
  EXPECT_LT(HresultFromWin32(12030), 0);
}

TEST(HresultForHttpStatusTest, StatusInTheLowBitsOfTheServiceFacility) {
  // 404 is 0x194, below facility 0x19.
  EXPECT_EQ(static_cast<uint32_t>(HresultForHttpStatus(404)), 0x80190194u);
  EXPECT_EQ(HresultCode(HresultForHttpStatus(503)), 503u);
  // Even status 200 gives a failure code, so call this only once a response counts as failed.
  EXPECT_LT(HresultForHttpStatus(200), 0);
}

}  // namespace
