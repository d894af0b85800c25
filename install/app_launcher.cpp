#include "install/app_launcher.h"

#include <algorithm>
#include <vector>

#include "base/paths.h"
#include "base/result_codes.h"
#include "diagnostics/logger.h"
#include "platform/process.h"

namespace {

constexpr char kCategory[] = "Engine.AppLauncher";
// The error-report webhook's settings are ours, not the installer's: its URL holds a secret.
const std::vector<std::string> kWithheldVariables = {"VRH_TEAMS_WEBHOOK_URL", "VRH_TEAMS_WEBHOOK_FILE"};

// A zero would read as an installer that ran and succeeded, so it becomes kResultNotStarted; other
// errors, such as 5, pass through unchanged.
uint32_t StartFailure(uint32_t error) {
  Logger::Log(LogLevel::Error, kCategory, "CreateProcessW failed error=" + std::to_string(error));
  return error == 0 ? kResultNotStarted : error;
}

}  // namespace

std::string ExecutablePathOf(const std::string& installFolder, const std::string& launcherName) {
  // Launcher names come from product settings written for both systems: "\" separates too.
  std::string name = launcherName;
  // "bin\Setup.exe" is joined as "bin/Setup.exe".
  std::replace(name.begin(), name.end(), '\\', '/');
  return JoinedPath(installFolder, name);
}

uint32_t AppLauncher::LaunchAndWait(const std::string& executablePath, const std::string& arguments) {
  ErrorValue queryError;
  const platform::PathState state = platform::QueryPath(executablePath, queryError);
  if (state == platform::PathState::kMissing) {
    Logger::Log(LogLevel::Error, kCategory, "Executable not found: " + executablePath);
    return kResultNotFound;
  }
  if (state == platform::PathState::kUnknown) return StartFailure(queryError.code);

  const std::string workingFolder = ParentFolder(executablePath);
  Logger::Log(LogLevel::Debug, kCategory, "CreateProcessW starting");
  platform::ChildProcess child;
  const ErrorValue startError = child.Start(executablePath, arguments, workingFolder, kWithheldVariables);
  if (!startError.ok()) return StartFailure(startError.code);

  uint32_t exitCode = 0;
  child.Wait(exitCode);
  ran_ = true;
  Logger::Log(LogLevel::Info, kCategory, "Process exited code=" + std::to_string(exitCode));
  return exitCode;
}
