// A fresh private folder in the temporary folder for one test, removed with everything in it.
#pragma once

#include <string>

#include "platform/folder_tree.h"
#include "platform/system.h"

class ScratchFolder {
 public:
  // tag names the folder ("vrh-<tag>-{GUID}") so a left-over one tells whose it was.
  explicit ScratchFolder(const std::string& tag = "test")
      : path_(platform::TempFolder() + "/vrh-" + tag + "-" + platform::NewGuidText()) {
    if (!platform::MakePrivateFolder(path_).ok()) path_.clear();
  }
  ~ScratchFolder() {
    if (!path_.empty()) platform::RemoveFolderTree(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
