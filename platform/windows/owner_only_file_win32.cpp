#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "platform/owner_only_file.h"
#include "platform/windows/plain_file.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_path.h"

namespace platform {

namespace {

// The file's own path as the system resolves it ("\\?\C:\..."), links and short names undone.
std::wstring FinalPathOf(HANDLE file) {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
}

std::wstring ProfileFolder() {
  PWSTR folder = nullptr;
  std::wstring result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder)) && folder) result = folder;
  CoTaskMemFree(folder);
  return result;
}

// The same folder, or one below it; compared without regard to letter case, as the file system does.
bool IsWithin(const std::wstring& path, std::wstring folder) {
  if (folder.empty()) return false;
  while (!folder.empty() && IsPathSeparator(folder.back())) folder.pop_back();
  if (path.size() <= folder.size() || !IsPathSeparator(path[folder.size()])) return false;
  return CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

std::wstring WithoutLongPrefix(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

// Windows files carry access lists rather than mode bits. What is checked instead: the file is
// a plain file (no junction or link) whose resolved path lies inside the user's profile folder,
// where files are private to the user (and administrators) unless someone widened them on
// purpose.
SecretFileStatus ReadOwnerOnlyFile(const std::string& path, size_t maxBytes, std::string& text) {
  text.clear();
  DWORD error = 0;
  const UniqueHandle file = OpenPlainFile(WidePath(path), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, error);
  if (!file.valid()) return SecretFileStatus::kUnreadable;
  if (!IsWithin(WithoutLongPrefix(FinalPathOf(file.get())), ProfileFolder())) return SecretFileStatus::kNotOwnerOnly;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return SecretFileStatus::kUnreadable;
  if (static_cast<uint64_t>(size.QuadPart) > maxBytes) return SecretFileStatus::kTooLarge;

  char buffer[4096];
  while (true) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      text.clear();
      return SecretFileStatus::kUnreadable;
    }
    if (got == 0) break;
    text.append(buffer, got);
    if (text.size() > maxBytes) {
      text.clear();
      return SecretFileStatus::kTooLarge;
    }
  }
  return SecretFileStatus::kRead;
}

}  // namespace platform
