// The figures the transfers' log lines carry: elapsed milliseconds and megabits per second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

inline int64_t MillisecondsBetween(std::chrono::steady_clock::time_point from,
                                   std::chrono::steady_clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// 0 when no time has passed.
inline double MegabitsPerSecond(double bytes, int64_t ms) {
  return ms > 0 ? bytes * 8 / 1000000 / (static_cast<double>(ms) / 1000) : 0.0;
}

// printf's "%f": six decimals.
inline std::string FormatFloat(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}
