#include "platform/processor_budget.h"

#include <cstdint>
#include <string>

#include "base/text.h"

namespace platform {

std::optional<size_t> ProcessorsOfQuota(std::string_view quotaAndPeriod) {
  const std::string text = TrimAsciiSpace(quotaAndPeriod);
  const size_t space = text.find_first_of(" \t\n");
  if (space == std::string::npos) return std::nullopt;
  // "max" (cgroup v2) and "-1" (cgroup v1) are no limit, and fail as numbers.
  uint64_t quota = 0;
  uint64_t period = 0;
  if (!ParseDecimal(std::string_view(text).substr(0, space), quota) ||
      !ParseDecimal(TrimAsciiSpace(std::string_view(text).substr(space)), period) || quota == 0 || period == 0) {
    return std::nullopt;
  }
  return static_cast<size_t>(quota / period + (quota % period != 0 ? 1 : 0));
}

}  // namespace platform
