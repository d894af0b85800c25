// Starts the extracted installer and waits for it.
#pragma once

#include <cstdint>
#include <string>

class AppLauncher {
 public:
  // The installer's exit code; 404 when the program is missing; the start error (120 when
  // there is none) when it cannot be started. On Windows the arguments follow the quoted path
  // as written; elsewhere they are split into words by the Windows command-line rules
  // (SplitCommandLineWords). No shell is involved.
  uint32_t LaunchAndWait(const std::string& executablePath, const std::string& arguments);
  // True once LaunchAndWait started an installer and saw it end.
  bool Ran() const { return ran_; }

 private:
  bool ran_ = false;
};

// The installation folder joined with the launcher name; an absolute name stands alone.
std::string ExecutablePathOf(const std::string& installFolder, const std::string& launcherName);
