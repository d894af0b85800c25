// The direct transfer's retries: which failures of a request are worth another attempt, how
// many attempts there are, and the pause before each. Every connection of a download shares
// the one schedule.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/http_errors.h"

inline constexpr int kHttpRetryLimit = 6;

inline bool IsRetryableHttpError(uint32_t error) {
  switch (error) {
    case platform::kErrorHttpTimeout:
    case platform::kErrorNameNotResolved:
    case platform::kErrorCannotConnect:
    case platform::kErrorConnectionError:
    case platform::kErrorResendRequest:
    case platform::kErrorClientAuthCertNeeded:
    case platform::kErrorSecureFailure:
      return true;
    default:
      return false;
  }
}

// attempt = retries made so far: 1000, 2000, 4000, 8000, 16000, then 30000 ms.
inline uint32_t HttpRetryPauseMs(int attempt) { return std::min<uint32_t>(1000u << std::min(attempt, 5), 30000); }
