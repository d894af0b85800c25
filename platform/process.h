// Process layer: start a program with its arguments in a working folder, wait for it, read
// its exit code.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// 0 when path names an existing file or folder, else the errno of the query (on Windows:
// ENOENT when nothing is there, else the Windows system error code of the query).
int QueryPathExists(const std::string& path);

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child that was never waited for is waited for here, so none is left a zombie.
  ~ChildProcess();

  // Starts program (argv[0] is the program path itself) with the arguments in workingFolder
  // (empty: the current folder). Standard input is empty; standard output goes to standard
  // error. The child gets our environment without the variables named in withheld. Returns 0,
  // or the errno of the failed start.
  // On Windows the command line is the quoted program path followed by the arguments; a
  // console program runs in a hidden console of its own, so its output never mixes with ours;
  // a failed start returns the Windows system error code (2 missing file, 267 bad folder, ...).
  int Start(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& workingFolder, const std::vector<std::string>& withheld = {});

  // Waits without a time limit. The exit status, or 128 + the signal that ended the child
  // (on Windows all 32 bits of the exit code).
  // False when the child cannot be waited for.
  bool Wait(uint32_t& exitCode);

 private:
#ifdef _WIN32
  void* process_ = nullptr;
#else
  pid_t pid_ = -1;
#endif
};

}  // namespace platform
