// Process layer: start a program with its arguments in a working folder, wait for it, read
// its exit code.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// 0 when path names an existing file or folder, else the errno of the query.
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
  int Start(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& workingFolder, const std::vector<std::string>& withheld = {});

  // Waits without a time limit. The exit status, or 128 + the signal that ended the child.
  // False when the child cannot be waited for.
  bool Wait(uint32_t& exitCode);

 private:
  pid_t pid_ = -1;
};

}  // namespace platform
