// How many processors this process may keep busy at once: the processors it may run on (its
// affinity mask), capped by a CPU quota the system sets on it. The machine's own count
// (std::thread::hardware_concurrency) ignores both, so a program pinned to two cores or given
// a container's quota of two would plan work for every core of the machine.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform {

// At least 1.
size_t UsableProcessors();

// A quota as cgroup v2 writes it in cpu.max ("max 100000", "150000 100000") or as cgroup v1's
// cfs_quota_us and cfs_period_us give it ("150000 100000", "-1 100000"), in whole processors,
// rounded up: nothing when the text sets no limit or cannot be read.
std::optional<size_t> ProcessorsOfQuota(std::string_view quotaAndPeriod);

}  // namespace platform
