// The window procedure both front ends share: runs scripts, asks the page before closing.
#pragma once

#include <memory>
#include <string>

namespace platform {
class HostWindow;
}
struct SetupWebView;

void HostWindowProcedure(SetupWebView& host, platform::HostWindow& window, unsigned message,
                         std::unique_ptr<std::string> script);
