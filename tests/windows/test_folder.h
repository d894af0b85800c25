// A fresh folder under the temporary folder for one test, removed with everything in it, and
// whole-file reads and writes by UTF-8 path.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "platform/folder_tree.h"
#include "platform/system.h"
#include "platform/windows/win_path.h"

class TestFolder {
 public:
  TestFolder() : path_(platform::TempFolder() + "/vrh-test-" + platform::NewGuidText()) {
    platform::MakePrivateFolder(path_);
  }
  ~TestFolder() { platform::RemoveFolderTree(path_); }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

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
