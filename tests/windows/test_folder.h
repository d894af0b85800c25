// A fresh folder under the temporary folder for one test, removed with everything in it, and
// whole-file reads and writes by UTF-8 path.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "platform/windows/win_path.h"
#include "tests/support/scratch_folder.h"

// Each test's folder: "vrh-test-{GUID}" in the temporary folder.
using TestFolder = ScratchFolder;

inline std::string ReadText(const std::string& path) {
  std::ifstream in(platform::WidePath(path).c_str(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(platform::WidePath(path).c_str(), std::ios::binary);
  out << text;
}
