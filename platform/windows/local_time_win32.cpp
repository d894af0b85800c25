#include <windows.h>

#include "platform/local_time.h"

namespace platform {

namespace {

// FILETIME counts 100 ns ticks since 1601-01-01 UTC.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

}  // namespace

// The same reading GetLocalTime gives for now, for any instant: the system's own time-zone
// rules of that date, daylight saving included.
LocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const int64_t ticks =
      duration_cast<duration<int64_t, std::ratio<1, kTicksPerSecond>>>(when.time_since_epoch()).count() +
      kSecondsFrom1601To1970 * kTicksPerSecond;
  LocalDateTime result;
  if (ticks < 0) return result;
  FILETIME utcFile{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&utcFile, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return result;
  result.year = local.wYear;
  result.month = local.wMonth;
  result.day = local.wDay;
  result.hour = local.wHour;
  result.minute = local.wMinute;
  result.second = local.wSecond;
  result.millisecond = local.wMilliseconds;
  return result;
}

}  // namespace platform
