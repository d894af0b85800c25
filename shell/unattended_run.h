// An unattended run (--silent): no window is ever shown, the page runs its road without
// asking anyone, and the process ends with the code the page reported for the road's end.
#pragma once

#include <cstdint>
#include <optional>

#include "base/json_text.h"

// The exit code of an unattended run that could not run its road: the web view or the page
// never came up, or the page ended without saying how its road ended.
inline constexpr int kExitRoadNotRun = 1;
// A POSIX exit status keeps 8 bits only, so a larger code (a WinHTTP code, 1602) would come
// out as another one, even as 0: it ends the process with this instead (the log keeps the code).
inline constexpr int kExitCodeTooLarge = 255;

enum class ExitStatusWidth { k8Bits, k32Bits };
#ifdef _WIN32
inline constexpr ExitStatusWidth kSystemExitStatus = ExitStatusWidth::k32Bits;
#else
inline constexpr ExitStatusWidth kSystemExitStatus = ExitStatusWidth::k8Bits;
#endif

// The process's exit code for the page's outcome (none: kExitRoadNotRun).
int UnattendedExitCode(std::optional<uint32_t> outcome, ExitStatusWidth width = kSystemExitStatus);

// doClose's "exitCode" member when it is a whole number from 0 to 4294967295.
std::optional<uint32_t> OutcomeMember(const Json& request);

// The query the start address carries in an unattended run; the page reads it there.
inline constexpr char kUnattendedQuery[] = "?silent=1";
