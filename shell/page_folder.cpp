#include "shell/page_folder.h"

#include "base/paths.h"
#include "branding.h"
#include "platform/folder_tree.h"
#include "platform/system.h"

namespace {

std::string& StartUpFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

std::string PageFolderBesideProgram() { return ParentFolder(platform::ProgramPath()) + "/UI"; }

void UsePageFolderWhenNoneBeside(std::string folder) { StartUpFolder() = std::move(folder); }

std::string PageFolder() {
  const std::string beside = PageFolderBesideProgram();
  if (platform::IsFolder(beside)) return beside;
  if (!StartUpFolder().empty()) return StartUpFolder();
#ifndef _WIN32
  const std::string installed =
      Utf8Path(JoinedPath(ParentFolder(platform::ProgramPath()), branding::kInstalledPageFromProgram))
          .lexically_normal()
          .generic_string();
  if (platform::IsFolder(installed)) return installed;
#endif
  return beside;
}
