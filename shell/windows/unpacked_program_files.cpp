#include "shell/windows/unpacked_program_files.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "branding.h"
#include "platform/folder_tree.h"
#include "platform/system.h"
#include "platform/windows/admin_only_folder.h"
#include "platform/windows/plain_file.h"
#include "platform/windows/web_view_loader_file.h"
#include "platform/windows/web_view_webview2.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_path.h"
#include "shell/page_folder.h"

namespace {

constexpr wchar_t kFileType[] = L"VRHFILE";
constexpr wchar_t kIndexType[] = L"VRHINDEX";
constexpr size_t kGuidLength = 38;  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"

struct BundledFile {
  WORD id = 0;
  std::string path;  // relative, "/" between its parts
};

std::wstring FolderPrefix() { return platform::Utf8ToWide(branding::kPackageName) + L"-"; }

std::string_view Resource(const wchar_t* type, WORD id) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  return data ? std::string_view(static_cast<const char*>(data), SizeofResource(nullptr, found)) : std::string_view();
}

// A path of the index that stays inside the folder: relative, no empty, "." or ".." part.
bool IsPlainRelativePath(const std::string& path) {
  if (path.empty() || path.find_first_of(":\\") != std::string::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The index's "<id> <path>" lines; empty when any line is malformed.
std::vector<BundledFile> BundledFiles() {
  std::vector<BundledFile> files;
  const std::string_view index = Resource(kIndexType, 1);
  size_t start = 0;
  while (start < index.size()) {
    size_t end = index.find('\n', start);
    if (end == std::string_view::npos) end = index.size();
    const std::string_view line = index.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const size_t space = line.find(' ');
    BundledFile file;
    uint64_t id = 0;
    if (space == std::string_view::npos || !ParseDecimal(line.substr(0, space), id) || id == 0 || id > 0xFFFF) {
      return {};
    }
    file.id = static_cast<WORD>(id);
    file.path = std::string(line.substr(space + 1));
    if (!IsPlainRelativePath(file.path)) return {};
    files.push_back(std::move(file));
  }
  return files;
}

DWORD WriteNewFile(const std::wstring& path, std::string_view bytes) {
  // The folder's access list reaches the file by inheritance.
  const platform::UniqueHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return GetLastError();
  return platform::WriteWhole(file.get(), bytes.data(), bytes.size());
}

// The program's own form of a path: UTF-8 with "/" between its parts.
std::string ProgramFormPath(const std::wstring& path) { return platform::ForwardSlashes(platform::WideToUtf8(path)); }

bool IsOwnFolderName(const std::wstring& name) {
  const std::wstring prefix = FolderPrefix();
  return name.size() == prefix.size() + kGuidLength && name.compare(0, prefix.size(), prefix) == 0 &&
         name[prefix.size()] == L'{' && name.back() == L'}';
}

// Removes the folders of earlier starts that have ended (a crash, a kill, a folder that could
// not be removed at exit). A running copy holds its folder open without delete sharing, so
// opening it for deletion fails while it runs.
void RemoveAbandonedFolders(const std::wstring& parent) {
  WIN32_FIND_DATAW entry{};
  const platform::UniqueFind find(FindFirstFileExW((parent + L"\\" + FolderPrefix() + L"*").c_str(), FindExInfoBasic,
                                                   &entry, FindExSearchNameMatch, nullptr, 0));
  if (!find.valid()) return;
  do {
    const std::wstring name = entry.cFileName;
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsOwnFolderName(name)) {
      continue;
    }
    const std::wstring path = parent + L"\\" + name;
    {
      const platform::UniqueHandle probe(
          CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!probe.valid()) continue;  // in use by a running copy, or not ours to remove
    }
    if (platform::IsOwnedByAdministratorsOrThisProcess(path)) platform::RemoveFolderTree(ProgramFormPath(path));
  } while (FindNextFileW(find.get(), &entry));
}

}  // namespace

std::wstring UnpackedProgramFiles::ParentFolder() {
  wchar_t windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(windows, length) + L"\\Temp";
}

std::unique_ptr<UnpackedProgramFiles> UnpackedProgramFiles::UnpackWhenNeeded() {
  if (platform::IsFolder(PageFolderBesideProgram())) return nullptr;
  const std::wstring parent = ParentFolder();
  if (parent.empty()) return nullptr;
  RemoveAbandonedFolders(parent);
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::wstring folder = parent + L"\\" + FolderPrefix() + platform::Utf8ToWide(platform::NewGuidText());
    const DWORD created = platform::CreateAdminOnlyFolder(folder);
    if (created == ERROR_ALREADY_EXISTS) continue;  // never one that someone made first
    if (created != 0) return nullptr;
    std::unique_ptr<UnpackedProgramFiles> files(new UnpackedProgramFiles(std::move(folder)));
    if (files->Unpack() != 0) return nullptr;  // the destructor removes what was written
    UsePageFolderWhenNoneBeside(ProgramFormPath(files->folder_ + L"\\UI"));
    platform::UseWebViewLoaderFile(files->folder_ + L"\\" + platform::kWebViewLoaderFile);
    return files;
  }
  return nullptr;
}

DWORD UnpackedProgramFiles::Unpack() {
  inUse_.Reset(CreateFileW(folder_.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!inUse_.valid()) return GetLastError();
  const std::vector<BundledFile> files = BundledFiles();
  if (files.empty()) return ERROR_RESOURCE_DATA_NOT_FOUND;
  for (const BundledFile& file : files) {
    const std::string_view bytes = Resource(kFileType, file.id);
    if (bytes.data() == nullptr) return ERROR_RESOURCE_DATA_NOT_FOUND;
    std::wstring path = folder_;
    size_t start = 0;
    // Each folder on the way inherits the access list of the one above it.
    for (size_t slash = file.path.find('/'); slash != std::string::npos; slash = file.path.find('/', start)) {
      path += L"\\" + platform::Utf8ToWide(file.path.substr(start, slash - start));
      if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
      start = slash + 1;
    }
    path += L"\\" + platform::Utf8ToWide(file.path.substr(start));
    if (const DWORD error = WriteNewFile(path, bytes); error != 0) return error;
  }
  return 0;
}

UnpackedProgramFiles::~UnpackedProgramFiles() {
  inUse_.Reset();
  // The loader stays loaded until the host has gone; a loaded DLL cannot be deleted.
  if (HMODULE loader = GetModuleHandleW(platform::WebViewLoaderFile().c_str());
      loader && platform::WebViewLoaderFile().rfind(folder_, 0) == 0) {
    FreeLibrary(loader);
  }
  // What cannot be removed now (a file still open) goes at the next start.
  platform::RemoveFolderTree(ProgramFormPath(folder_));
}
