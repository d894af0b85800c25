// The background transfer's retry rules beyond its schedule: which job errors no resume can
// mend (so waiting the whole schedule out only keeps the user waiting), and the sentence a
// waiting progress report carries so the page can say why and for how long.
#pragma once

#include <cstdint>
#include <string>

#include "base/error_value.h"

// Resumes worth making for an HTTP answer that says no: a file just published may reach a
// CDN's edge within seconds.
inline constexpr int kRefusalResumes = 2;

// True when the job's error means the download cannot succeed however often it is
// resumed, now that resumesMade resumes have been tried: a full disk or no right to write at
// once; an HTTP 401, 403, 404 or 410 after kRefusalResumes (never 408, 429 or 5xx).
bool IsDefiniteJobFailure(const ErrorValue& error, int resumesMade);

// "The server answered 503; trying again in 8 s (attempt 3 of 20)": the reason for the error
// (none: the job gave no error), the pause before the next resume (rounded up to whole seconds) and which resume it is.
std::string RetryNotice(const ErrorValue& error, uint32_t pauseMs, int attempt, int attempts);
