/*
 * Turns a system_clock time point into calendar fields in the local time zone, with the
 * milliseconds split off before localtime_r sees the seconds; a failed conversion returns a
 * default LocalDateTime.
 */
#include "platform/local_time.h"

#include <ctime>

namespace platform {

LocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto sinceEpoch = when.time_since_epoch();
  auto wholeSeconds = duration_cast<seconds>(sinceEpoch);
  // duration_cast cuts toward zero: -1.5 s becomes -1 s, is lowered to -2 s here, and leaves 500
  // ms.
  if (wholeSeconds > sinceEpoch) wholeSeconds -= seconds(1);  // floor for times before 1970
  const auto millis = duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count();

  const std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
  std::tm parts{};
  LocalDateTime result;
  if (!localtime_r(&t, &parts)) return result;
  result.year = parts.tm_year + 1900;
  result.month = parts.tm_mon + 1;
  result.day = parts.tm_mday;
  result.hour = parts.tm_hour;
  result.minute = parts.tm_min;
  result.second = parts.tm_sec;
  result.millisecond = static_cast<int>(millis);
  return result;
}

}  // namespace platform
