// Process layer: start a program with its arguments in a working folder, wait for it, read
// its exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error_value.h"

namespace platform {

// Failures of this layer are error values whose code is a Windows system error code on every
// system (2 file not found, 5 access denied, 193 not a program, 267 bad folder, ...).

enum class PathState {
  kPresent,  // an existing file or folder
  kMissing,  // nothing there, or a folder on the way is missing or no folder
  kUnknown,  // the query failed; error says why
};
PathState QueryPath(const std::string& path, ErrorValue& error);

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child that was never waited for is waited for here, so none is left a zombie.
  ~ChildProcess();

  // Starts program with its argument text in workingFolder (empty: the current folder).
  // Standard input is empty; standard output goes to standard error. The child gets our
  // environment without the variables named in withheld. Fails with the error of the failed
  // start (code 120 when the system gave none).
  // On Windows the command line is the quoted program path, then one space and the argument
  // text exactly as written (installers parse their own raw command line); elsewhere the text
  // is split into words by the Windows rules (SplitCommandLineWords) and argv[0] is the path.
  ErrorValue Start(const std::string& program, const std::string& argumentText, const std::string& workingFolder,
                   const std::vector<std::string>& withheld = {});

  // Waits without a time limit. The exit status, or 128 + the signal that ended the child
  // (on Windows all 32 bits of the exit code).
  // False when the child cannot be waited for.
  bool Wait(uint32_t& exitCode);

 private:
  // The child's process id on Linux, its process handle on Windows; 0 while there is none.
  intptr_t child_ = 0;
};

}  // namespace platform
