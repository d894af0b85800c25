#include "platform/windows/admin_only_folder.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/windows/win_handle.h"

namespace platform {

namespace {

// D:P - a protected access list (no entries inherited from the parent); OICI - inherited by
// files and folders below; FA - full access; SY - SYSTEM; BA - the Administrators group.
constexpr wchar_t kAdminOnlyAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// The account this process runs as, or the owner it gives what it creates (an elevated
// administrator's is Administrators).
bool IsTokenSid(TOKEN_INFORMATION_CLASS kind, PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const UniqueHandle tokenHolder(token);
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, kind, buffer.data(), size, &size)) return false;
  const PSID held = kind == TokenOwner ? reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner
                                       : reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  return EqualSid(held, sid) != FALSE;
}

}  // namespace

DWORD CreateAdminOnlyFolder(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlyAccess, SDDL_REVISION_1, &descriptor, nullptr)) {
    return GetLastError();
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const DWORD error = CreateDirectoryW(path.c_str(), &attributes) ? 0 : GetLastError();
  LocalFree(descriptor);
  return error;
}

bool IsOwnedByAdministratorsOrThisProcess(const std::wstring& path) {
  const UniqueHandle file(CreateFileW(path.c_str(), READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool trusted =
      owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid) ||
                IsTokenSid(TokenOwner, owner) || IsTokenSid(TokenUser, owner));
  LocalFree(descriptor);
  return trusted;
}

}  // namespace platform
