#include "shell/program_start.h"

#include "base/paths.h"
#include "base/result_codes.h"
#include "diagnostics/logger.h"
#include "platform/system.h"
#include "shell/instance_guards.h"
#include "shell/run_host.h"

namespace {

// The name the user called the program by (a product team may rename the file).
std::string ProgramName() { return LeafName(platform::ProgramPath()); }

}  // namespace

int RefuseCommandLine(const std::string& problem, ArgumentSpelling spelling, const ErrorLine& error) {
  error(UsageLine(ProgramName(), spelling, problem));
  return static_cast<int>(kResultInvalidParameter);
}

int RunProgram(const ProgramArguments& arguments, const ErrorLine& error) {
  return RunGuarded([&] {
    // Opened once the guards are held, so a second copy never touches the first one's file.
    if (!arguments.logFile.empty() && !Logger::AlsoWriteTo(arguments.logFile)) {
      error(ProgramName() + ": the log file \"" + arguments.logFile +
            "\" cannot be opened for appending (its folder is missing, it may not be written, or it is a link)");
      return static_cast<int>(kResultCannotMake);
    }
    return RunHost({arguments.unattended});
  });
}
