// The marks live in the user's local application data ("%LOCALAPPDATA%\Vornhal\WorkFolders"):
// one file "{GUID}.lock" per work folder, holding the folder's path and held open without
// any sharing by its owner for as long as it runs. The system closes the handle when the
// owner ends, however it ends; until then nobody else can open the file, which is how a
// later run tells live work from a crashed run's leftovers.
#include "platform/work_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/common/held_marks.h"
#include "platform/folder_tree.h"
#include "platform/system.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_handle.h"
#include "platform/windows/win_path.h"

namespace platform {
namespace {

constexpr char kMarkSuffix[] = ".lock";
constexpr DWORD kMaxMarkBytes = 32768;

struct HeldMark {
  UniqueHandle file;
  std::wstring path;
};

using Marks = HeldMarks<HeldMark>;

std::string MarksFolder() {
  wchar_t* folder = nullptr;
  std::string path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)) && folder) {
    path = ForwardSlashes(WideToUtf8(folder)) + "/Vornhal/WorkFolders";
  }
  CoTaskMemFree(folder);
  return path;
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

bool IsRealFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string ReadMark(HANDLE file) {
  std::string text(kMaxMarkBytes, '\0');
  DWORD read = 0;
  if (!ReadFile(file, text.data(), kMaxMarkBytes, &read, nullptr)) return {};
  text.resize(read);
  return text;
}

}  // namespace

void MarkWorkFolderInUse(const std::string& folder) {
  const std::string marks = MarksFolder();
  if (marks.empty() || !MakePrivateFolder(marks).ok()) return;
  const std::wstring markPath = WidePath(marks + "/" + NameOf(folder) + kMarkSuffix);
  // No sharing from the first moment: a sweep meanwhile finds it held, never half written.
  UniqueHandle file(CreateFileW(markPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return;
  const std::string text = ForwardSlashes(folder);
  DWORD written = 0;
  if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size()) {
    file.Reset();
    DeleteFileW(markPath.c_str());
    return;
  }
  Marks::Process().Hold(ForwardSlashes(folder), HeldMark{std::move(file), markPath});
}

void ReleaseWorkFolder(const std::string& folder) {
  // Closed first: nobody, this process included, can delete a file held open without sharing.
  if (auto mark = Marks::Process().Take(ForwardSlashes(folder))) {
    mark->file.Reset();
    DeleteFileW(mark->path.c_str());
  }
}

std::vector<std::string> RemoveAbandonedWorkFolders() {
  std::vector<std::string> removed;
  const std::string marks = MarksFolder();
  if (marks.empty() || !IsRealFolder(marks)) return removed;
  WIN32_FIND_DATAW found{};
  const UniqueFind search(FindFirstFileW(WidePath(marks + "/*.lock").c_str(), &found));
  if (!search.valid()) return removed;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    const std::string name = WideToUtf8(found.cFileName);
    const std::wstring markPath = WidePath(marks + "/" + name);
    // Held by a running owner (this process included): a sharing violation.
    UniqueHandle file(CreateFileW(markPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) continue;
    // Only the temporary folder's own {GUID} folder of the mark's name, as a real folder.
    const std::optional<std::string> folder = FolderOfMark(name, ReadMark(file.get()));
    // A mark for any other folder (a run with another temporary folder, or none of ours) is
    // left as it is, and nothing is removed for it.
    if (!folder) continue;
    if (IsRealFolder(*folder)) {
      if (!RemoveFolderTree(*folder).ok()) continue;  // the mark stays for a later run
      removed.push_back(*folder);
    }
    file.Reset();
    DeleteFileW(markPath.c_str());
  } while (FindNextFileW(search.get(), &found));
  return removed;
}

}  // namespace platform
