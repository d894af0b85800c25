// The program file carries its page and WebView2Loader.dll as resources, so it can be handed
// out as one file. A folder UI beside the program still wins (the three-file layout); without
// one, start-up unpacks both into a fresh folder that only Administrators and SYSTEM may
// change (the program runs elevated: a folder the unelevated user could write would let any
// program of theirs swap the loader between unpacking and loading), points the page and the
// loader there, and removes the folder at exit. A folder a crashed start left is removed by
// the next start.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/windows/win_handle.h"

class UnpackedProgramFiles {
 public:
  // Folders are named "<package>-{GUID}" in the Windows folder's Temp (its parent lets no
  // unelevated user remove or rename what an administrator made there).
  static std::wstring ParentFolder();

  // Nothing when a UI folder lies beside the program (or the files could not be unpacked: the
  // window then says its page is missing). Removes the folders earlier starts left first.
  static std::unique_ptr<UnpackedProgramFiles> UnpackWhenNeeded();

  ~UnpackedProgramFiles();
  UnpackedProgramFiles(const UnpackedProgramFiles&) = delete;
  UnpackedProgramFiles& operator=(const UnpackedProgramFiles&) = delete;

  const std::wstring& folder() const { return folder_; }

 private:
  explicit UnpackedProgramFiles(std::wstring folder) : folder_(std::move(folder)) {}
  DWORD Unpack();

  std::wstring folder_;
  // Held without delete sharing while the program runs: the folder can be neither renamed nor
  // removed, and a later start sees it is in use.
  platform::UniqueHandle inUse_;
};
