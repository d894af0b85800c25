// A logger on a scripted clock and environment, writing into a private scratch folder.
#pragma once

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "diagnostics/log_core.h"
#include "tests/support/scratch_folder.h"

// Services() returns functions that read this object through its address, so later changes to the
// fields take effect at once. The object must stay in place and outlive the logger.
struct ScriptedLogWorld {
  std::chrono::system_clock::time_point wallNow =
      std::chrono::system_clock::time_point(std::chrono::seconds(1741944605));  // 14 March 2025
  // Separate from wallNow, so a test can move one clock without the other.
  std::chrono::steady_clock::time_point monotonicNow{};
  std::map<std::string, std::string> environment;
  std::string accountHome;

  LogServices Services() {
    return LogServices{
        [this] { return wallNow; },
        [this] { return monotonicNow; },
        [this](const std::string& name) -> std::optional<std::string> {
          const auto it = environment.find(name);
          if (it == environment.end()) return std::nullopt;
          return it->second;
        },
        [this] { return accountHome; },
    };
  }
};


// Reads in binary mode, so line ends arrive unchanged. A file that cannot be opened gives an empty
// string.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
