#include <windows.h>

#include <utility>

#include "platform/output_file.h"
#include "platform/windows/plain_file.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_errors.h"
#include "platform/windows/win_path.h"
#include "platform/windows/windows_names.h"

namespace platform {

namespace {

// One name inside a held folder that Windows can hold: no separator, drive or stream (":"),
// not "." or ".." (which the "\\?\" form would not fold), no device name, no trailing dot or
// space.
bool IsOneComponent(const std::string& name) { return IsNameWindowsHolds(name); }

// Whether the file or folder at path is known to the folder by exactly this name. Another
// name reached it when it differs: a case-only twin ("a.txt" opening "A.txt") or a short 8.3
// name ("LONGFI~1.TXT" opening "LongFileName.txt"), either of which would let one entry write
// into another's file.
bool HasExactName(const std::wstring& path, const std::string& name) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return found.cFileName == Utf8ToWide(name);
}

bool IsRealFolder(DWORD attributes) {
  // A junction carries the directory bit as well as the reparse bit, so the directory bit alone
  // does not prove a real folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::wstring Join(const std::wstring& folder, const std::string& name) {
  return folder + L"\\" + Utf8ToWide(name);
}

// The folder at path, held without delete sharing so nobody can rename or remove it while the
// handle lives; 0 or the Windows system error code.
DWORD OpenRealFolder(const std::wstring& path, UniqueHandle& held) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; FILE_FLAG_OPEN_REPARSE_POINT
  // opens a link itself, so that its attributes can be seen and refused below.
  UniqueHandle folder(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder.valid()) {
    const DWORD error = GetLastError();
    // Callers take 0 as success, so a failure without a code gets a general one.
    return error ? error : ERROR_GEN_FAILURE;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder.get(), &info)) return GetLastError();
  if (!IsRealFolder(info.dwFileAttributes) || IsLinkByName(path)) return ERROR_DIRECTORY;
  held = std::move(folder);
  return 0;
}

}  // namespace

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)), path_(std::move(other.path_)) {}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNone);
    path_ = std::move(other.path_);
  }
  return *this;
}

OutputFolder::~OutputFolder() { Close(); }

void OutputFolder::Close() {
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
  path_.clear();
}

ErrorValue OutputFolder::Fail(const ErrorValue& error) {
  Close();
  return error;
}

ErrorValue OutputFolder::Open(const std::string& path) {
  Close();
  std::wstring widePath = WideTreePath(path);
  while (widePath.size() > 3 && IsPathSeparator(widePath.back())) widePath.pop_back();
  UniqueHandle folder;
  if (const DWORD error = OpenRealFolder(widePath, folder)) return Fail(FailureFromWin32(error));
  handle_ = reinterpret_cast<intptr_t>(folder.Release());
  path_ = std::move(widePath);
  return {};
}

ErrorValue OutputFolder::OpenBelow(const OutputFolder& base, const std::string& relative) {
  Close();
  if (base.handle_ == kNone || relative.empty() || relative.front() == '/')
    return Fail(FailureFromWin32(ERROR_INVALID_PARAMETER));
  // Level by level, each held until the next is open: a level cannot be renamed while a
  // folder inside it is open, so none of them can be swapped for a link meanwhile.
  UniqueHandle held;
  std::wstring path = base.path_;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string component = relative.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (!IsOneComponent(component)) return Fail(FailureFromWin32(ERROR_INVALID_NAME));
    path = Join(path, component);
    UniqueHandle next;
    if (const DWORD error = OpenRealFolder(path, next)) return Fail(FailureFromWin32(error));
    held = std::move(next);
  }
  if (!held.valid()) return Fail(FailureFromWin32(ERROR_INVALID_PARAMETER));
  handle_ = reinterpret_cast<intptr_t>(held.Release());
  path_ = std::move(path);
  return {};
}

ErrorValue OutputFolder::MakeIn(const OutputFolder& parent, const std::string& name) {
  Close();
  if (parent.handle_ == kNone || !IsOneComponent(name)) return Fail(FailureFromWin32(ERROR_INVALID_NAME));
  std::wstring path = Join(parent.path_, name);
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return Fail(FailureFromWin32(GetLastError()));
  }
  // A link or file already there under the name fails here.
  UniqueHandle folder;
  if (const DWORD error = OpenRealFolder(path, folder)) return Fail(FailureFromWin32(error));
  if (!HasExactName(path, name)) return Fail(FailureFromWin32(ERROR_FILE_EXISTS));
  handle_ = reinterpret_cast<intptr_t>(folder.Release());
  path_ = std::move(path);
  return {};
}

OutputFile::~OutputFile() { Close(); }

ErrorValue OutputFile::Fail(const ErrorValue& error) {
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
  return error;
}

ErrorValue OutputFile::Open(const OutputFolder& folder, const std::string& name, uint32_t) {
  Close();
  if (folder.handle_ == kNone || !IsOneComponent(name)) return Fail(FailureFromWin32(ERROR_INVALID_NAME));
  DWORD error = 0;
  // Opened first and truncated only once it is known to be a plain file.
  const std::wstring path = Join(folder.path_, name);
  UniqueHandle file = OpenPlainFile(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, error);
  if (!file.valid()) return Fail(FailureFromWin32(error));
  // Another entry's file, reached by another name, keeps its bytes.
  if (!HasExactName(path, name)) return Fail(FailureFromWin32(ERROR_FILE_EXISTS));
  if (!SetEndOfFile(file.get())) return Fail(FailureFromWin32(GetLastError()));
  handle_ = reinterpret_cast<intptr_t>(file.Release());
  return {};
}

ErrorValue OutputFile::Write(const void* data, size_t length) {
  if (handle_ == kNone) return ErrorFromWin32(ERROR_INVALID_HANDLE);
  return ErrorFromWin32(WriteWhole(reinterpret_cast<HANDLE>(handle_), data, length));
}

// The file takes the access of its folder; there are no permission bits to apply.
ErrorValue OutputFile::SetMode(uint32_t) {
  return handle_ != kNone ? ErrorValue{} : ErrorFromWin32(ERROR_INVALID_HANDLE);
}

ErrorValue OutputFile::Close() {
  if (handle_ == kNone) return {};
  const bool closed = CloseHandle(reinterpret_cast<HANDLE>(handle_)) != 0;
  handle_ = kNone;
  return closed ? ErrorValue{} : LastWin32Error();
}

ErrorValue DeletePlainFileBelow(const OutputFolder& folder, const std::string& relative) {
  if (!folder.IsOpen() || relative.empty() || relative.front() == '/' || relative.find(':') != std::string::npos) {
    return {};
  }
  std::wstring name = Utf8ToWide(relative);
  for (wchar_t& c : name) {
    if (c == L'/') c = L'\\';
  }
  const std::wstring path = folder.path_ + L"\\" + name;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return {};
  }
  if (DeleteFileW(path.c_str())) return {};
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ErrorValue{} : ErrorFromWin32(error);
}

ErrorValue DeleteEmptyFolderIn(const OutputFolder& parent, const std::string& name) {
  if (!parent.IsOpen() || name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\:") != std::string::npos) {
    return ErrorFromWin32(ERROR_INVALID_NAME);
  }
  const std::wstring path = parent.path_ + L"\\" + Utf8ToWide(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  // A junction or link in its place is left alone.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return ErrorFromWin32(ERROR_DIRECTORY);
  }
  if (RemoveDirectoryW(path.c_str())) return {};
  return ErrorFromWin32(GetLastError());
}

bool AvailableBytes(const std::string& path, uint64_t& bytes) {
  ULARGE_INTEGER available{};
  // Asks for the bytes available to the calling user, which a quota can make smaller than the free
  // space of the disk. bytes is untouched on failure.
  if (!GetDiskFreeSpaceExW(WidePath(path).c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;
  return true;
}

std::string ErrorText(const ErrorValue& value) {
  const DWORD error = static_cast<DWORD>(value.system != 0 ? value.system : value.code);
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length ? std::wstring(text, length) : std::wstring();
  if (text) LocalFree(text);
  // The system's texts end in a full stop and a line break.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.')) {
    wide.pop_back();
  }
  return wide.empty() ? "error " + std::to_string(error) : WideToUtf8(wide);
}

}  // namespace platform
