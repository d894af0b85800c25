#include <windows.h>

#include "platform/system_info.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_handle.h"
#include "platform/windows/win_path.h"

namespace platform {

namespace {

// The value is read into a buffer of 256 bytes; a longer one counts as unreadable.
constexpr DWORD kMachineGuidBufferBytes = 256;

}  // namespace

std::optional<std::string> ReadMachineIdText() {
  UniqueRegKey key;
  // The 64-bit view: a 32-bit process would otherwise read a redirected copy.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ | KEY_WOW64_64KEY,
                    key.out()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  wchar_t buffer[kMachineGuidBufferBytes / sizeof(wchar_t)];
  DWORD type = 0;
  DWORD size = sizeof buffer;
  if (RegQueryValueExW(key.get(), L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  // The stored size counts the terminating zero when there is one; a value need not have it.
  size_t length = size / sizeof(wchar_t);
  while (length > 0 && buffer[length - 1] == L'\0') --length;
  return WideToUtf8(std::wstring_view(buffer, length));
}

ProcessorInfo GetProcessorInfo() {
  // The native form: a 32-bit process under WOW64 sees the machine's own architecture.
  SYSTEM_INFO system{};
  GetNativeSystemInfo(&system);
  ProcessorInfo info;
  info.processorType = system.dwProcessorType;
  info.architecture = system.wProcessorArchitecture;
  info.numberOfProcessors = system.dwNumberOfProcessors;
  info.level = system.wProcessorLevel;
  info.revision = system.wProcessorRevision;
  return info;
}

std::string SystemDriveRoot() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  // "C:\" unless the Windows folder names a drive root of its own in its first three characters.
  if (length < 3 || length >= MAX_PATH) return "C:\\";
  return WideToUtf8(std::wstring_view(folder, 3));
}

std::string WorkDriveRoot() { return SystemDriveRoot(); }

std::optional<DiskSpace> GetDiskSpace(const std::string& root) {
  const std::wstring wideRoot = WideBackslashes(root);
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  if (!GetDiskFreeSpaceExW(wideRoot.c_str(), &available, &total, nullptr)) return std::nullopt;
  return DiskSpace{available.QuadPart, total.QuadPart};
}

}  // namespace platform
