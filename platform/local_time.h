// Wall-clock readings broken down in the local time zone.
#pragma once

#include <chrono>

namespace platform {

struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

LocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point when);

}  // namespace platform
