// Returns from main while detached workers are still logging: the process must end cleanly,
// with the main thread's last line in the file.
#include <chrono>
#include <string>
#include <thread>

#include "diagnostics/logger.h"

int main(int argc, char** argv) {
  if (argc < 2 || !Logger::Initialize(argv[1], "ExitProbe")) return 2;
  for (int t = 0; t < 4; ++t) {
    std::thread([t] {
      for (long i = 0;; ++i) {
        Logger::Log(LogLevel::Info, "worker" + std::to_string(t), "line " + std::to_string(i));
        Logger::GetRecentEntries(5, false);
      }
    }).detach();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Logger::Log(LogLevel::Info, "main", "main returns");
  return 0;
}
