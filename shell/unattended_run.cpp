#include "shell/unattended_run.h"

#include <limits>

int UnattendedExitCode(std::optional<uint32_t> outcome, ExitStatusWidth width) {
  if (!outcome) return kExitRoadNotRun;
  if (width == ExitStatusWidth::k8Bits) return *outcome <= 255 ? static_cast<int>(*outcome) : kExitCodeTooLarge;
  // Windows keeps all 32 bits of the int it is given.
  return static_cast<int>(*outcome);
}

std::optional<uint32_t> OutcomeMember(const Json& request) {
  if (!request.is_object()) return std::nullopt;
  const auto member = request.find("exitCode");
  if (member == request.end()) return std::nullopt;
  if (member->is_number_unsigned()) {
    const auto value = member->get<uint64_t>();
    if (value <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(value);
  }
  return std::nullopt;
}
