#include "platform/download_cache.h"

#include <windows.h>

// After windows.h, whose types they use.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/system.h"
#include "platform/windows/plain_file.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_handle.h"
#include "platform/windows/win_path.h"

namespace platform {

// Below the user's local application data, whose access (the user, the system and
// administrators) every folder and file made there takes.
std::string DownloadCacheFolder() {
  wchar_t* root = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &root)) && root) {
    folder = ForwardSlashes(WideToUtf8(root)) + "/Vornhal/Downloads";
  }
  CoTaskMemFree(root);
  if (folder.empty() || !MakePrivateFolder(folder).ok()) return {};
  return folder;
}

uint32_t ReplaceFileWhole(const std::string& path, const std::string& text) {
  const std::wstring target = WidePath(path);
  const std::wstring fresh = WidePath(path + "." + NewGuidText());
  DWORD error = 0;
  {
    UniqueHandle file = OpenPlainFile(fresh, GENERIC_WRITE, 0, CREATE_NEW, error);
    if (!file.valid()) return error;
    error = WriteWhole(file.get(), text.data(), text.size());
    // Flushed before the rename, so after a crash the name holds the old text or the new, whole.
    if (error == 0 && !FlushFileBuffers(file.get())) error = GetLastError();
  }
  if (error == 0 && !MoveFileExW(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != 0) DeleteFileW(fresh.c_str());
  return error;
}

}  // namespace platform
