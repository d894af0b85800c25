// One extraction: its record, its two flags and its worker.
#pragma once

#include <atomic>

class ZipEngine {
 public:
  std::atomic<bool> cancelRequested{false};
  std::atomic<bool> running{false};
};
