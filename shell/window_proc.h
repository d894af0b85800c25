// The window procedure both front ends share: runs scripts, asks the page before closing.
#pragma once

#include <memory>
#include <string>

namespace platform {
class HostWindow;
}
struct SetupWebView;

// The front ends' own messages, after the host window's private ones.
inline constexpr unsigned kMsgCloseDeadline = 1128;  // time to judge an unanswered close request
inline constexpr unsigned kMsgPageLoaded = 1129;     // a document of the page finished loading
inline constexpr unsigned kMsgPageLost = 1130;       // the page's load failed or its web process ended
inline constexpr unsigned kMsgPageLostCheck = 1131;  // an unattended run's lost page: has it come back?

// How long an unattended run waits for a lost page to come back (a renderer brought back
// reloads it, and the reloaded page follows the running work) before it ends without it.
inline constexpr int kUnattendedPageReturnMs = 30000;

void HostWindowProcedure(SetupWebView& host, platform::HostWindow& window, unsigned message,
                         std::unique_ptr<std::string> script);
