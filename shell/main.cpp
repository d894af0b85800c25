// product-downloader on Linux.
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/dev_mode.h"
#include "platform/system.h"
#include "platform/web_view_loader.h"
#include "shell/program_start.h"

namespace {

void ToStandardError(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  platform::PinLocalTimeZone();
  const ParsedArguments parsed =
      ParseProgramArguments(std::vector<std::string>(argv + 1, argv + argc), ArgumentSpelling::kPosix);
  if (!parsed.arguments) return RefuseCommandLine(parsed.problem, ArgumentSpelling::kPosix, ToStandardError);
  // Only a WebDriver session that started the program passes --automation.
  const bool automation = parsed.arguments->automation;
  platform::AllowWebViewAutomation(automation);
  // An inspector server in the environment would let any local account drive the page.
  if (!automation && !IsDevModeEnabled()) platform::CloseWebViewInspectorServers();

  return RunProgram(*parsed.arguments, ToStandardError);
}
