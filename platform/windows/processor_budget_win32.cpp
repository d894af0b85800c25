/*
 * Tells how many processors this process may keep busy: the number its affinity mask allows,
 * lowered to the job object's hard CPU rate when there is one, and at least 1.
 */
#include <windows.h>

#include <algorithm>
#include <bitset>
#include <string>

#include "platform/processor_budget.h"

namespace platform {
namespace {

// Counts the set bits of the process mask: binary 1011 gives 3. A zero mask, as Windows reports
// for a process with threads in several processor groups, falls back to the system's count.
size_t AffinityProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::bitset<sizeof(DWORD_PTR) * 8>(process).count();
  }
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

// A hard CPU rate on the job object the process runs in: the share of the whole machine, in
// 1/100 of a percent.
std::optional<size_t> JobQuotaProcessors() {
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  if (!QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr)) {
    return std::nullopt;
  }
  const DWORD flags = rate.ControlFlags;
  if (!(flags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) || !(flags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP)) {
    return std::nullopt;
  }
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  // With 8 processors, a rate of 2500 (25%) gives 20000, and 20000 over 10000 is two processors'
  // worth.
  const uint64_t shareOfMachine = uint64_t{rate.CpuRate} * info.dwNumberOfProcessors;
  return ProcessorsOfQuota(std::to_string(shareOfMachine) + " 10000");
}

}  // namespace

size_t UsableProcessors() {
  const size_t affinity = AffinityProcessors();
  const std::optional<size_t> quota = JobQuotaProcessors();
  return std::max<size_t>(1, quota ? std::min(affinity, *quota) : affinity);
}

}  // namespace platform
