// proxy_credential TARGET USER < password: writes the generic credential TARGET of the Credential
// Manager (the password on standard input, so it is on no command line), for the proxy tests;
// proxy_credential --delete TARGET removes it again. Only under Wine: it exits with 2 on Windows
// itself and leaves the user's credentials alone.
#include <windows.h>
// after windows.h, whose types it uses
#include <wincred.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/windows/wide_text.h"
#include "tests/windows/under_wine.h"

int main(int argc, char** argv) {
  if (!RunningUnderWine()) return 2;
  if (argc == 3 && std::string(argv[1]) == "--delete") {
    if (CredDeleteW(platform::Utf8ToWide(argv[2]).c_str(), CRED_TYPE_GENERIC, 0)) return 0;
    return GetLastError() == ERROR_NOT_FOUND ? 0 : 1;
  }
  if (argc != 3) return 2;
  std::string password;
  std::getline(std::cin, password);
  std::wstring target = platform::Utf8ToWide(argv[1]);
  std::wstring user = platform::Utf8ToWide(argv[2]);
  std::wstring secret = platform::Utf8ToWide(password);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.CredentialBlob = reinterpret_cast<BYTE*>(secret.data());
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size() * sizeof(wchar_t));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (!CredWriteW(&credential, 0)) {
    std::fprintf(stderr, "proxy_credential: %s not written (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  return 0;
}
