/*
 * Runs a table of values for two environment variables through IsDevModeEnabled and compares the
 * answer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "bridge/dev_mode.h"
#include "tests/support/test_env.h"

namespace {

void SetOrUnset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    SetTestEnv(name, value->c_str());
  } else {
    UnsetTestEnv(name);
  }
}

TEST(IsDevModeEnabled, ValueAndLengthRules) {
  struct Case {
    std::optional<std::string> isDev;
    std::optional<std::string> debug;
    bool expected;
  };
  // Either variable is enough. A leading "1" counts whatever follows it, while "true" must match
  // as a whole in any case. A value of 32 characters or more is ignored, and the other variable
  // still decides, as the last row shows.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {"1", std::nullopt, true},
      {"10abc", std::nullopt, true},
      {"TRUE", std::nullopt, true},
      {"tRuE", std::nullopt, true},
      {"yes", std::nullopt, false},
      {"yes", "1", true},
      {"0", "true", true},
      {"", std::nullopt, false},
      {" 1", std::nullopt, false},
      {"true ", std::nullopt, false},
      {std::string(31, '1'), std::nullopt, true},
      {std::string(32, '1'), std::nullopt, false},
      {"1" + std::string(39, 'x'), std::nullopt, false},
      {std::string(40, '1'), "TRUE", true},
  };
  for (const Case& c : cases) {
    // Both are set or removed for each row, so nothing carries over from the row before.
    SetOrUnset("VRH_IS_DEV", c.isDev);
    SetOrUnset("VORNHAL_DEBUG", c.debug);
    EXPECT_EQ(IsDevModeEnabled(), c.expected) << c.isDev.value_or("<unset>") << " / " << c.debug.value_or("<unset>");
  }
  // The environment belongs to the process, so later tests would see what is left.
  UnsetTestEnv("VRH_IS_DEV");
  UnsetTestEnv("VORNHAL_DEBUG");
}

}  // namespace
