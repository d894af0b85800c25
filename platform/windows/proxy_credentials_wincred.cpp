// A named proxy's credentials from the user's Windows Credential Manager: the generic credential
// "proxy:http://host:port" (cmdkey /generic:proxy:http://host:port /user:USER /pass writes one).
// Without one the transfers still answer Negotiate and NTLM with the signed-in user.
#include <windows.h>
// after windows.h, whose types it uses
#include <wincred.h>

#include <memory>

#include "platform/proxy_credentials.h"
#include "platform/windows/wide_text.h"

namespace platform {

namespace {

struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};

std::string CredentialTarget(const ProxySetting& proxy) {
  return "proxy:http://" + (proxy.port == 0 ? proxy.host + ":port" : ProxyHostAndPort(proxy));
}

}  // namespace

ProxyCredentialLookup LookUpProxyCredentials(const ProxySetting& proxy) {
  ProxyCredentialLookup lookup;
  if (proxy.mode != HttpProxy::kExplicit) return lookup;
  const std::string target = CredentialTarget(proxy);
  const std::string named = "the generic credential \"" + target + "\" of the Credential Manager";
  CREDENTIALW* found = nullptr;
  if (!CredReadW(Utf8ToWide(target).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
    const DWORD error = GetLastError();
    lookup.note =
        "Proxy credentials: " +
        (error == ERROR_NOT_FOUND ? "no " + named : named + " is not readable (error " + std::to_string(error) + ")") +
        "; the proxy gets the signed-in user's integrated sign-in only";
    return lookup;
  }
  const std::unique_ptr<CREDENTIALW, CredentialFree> credential(found);
  if (!credential->UserName || credential->UserName[0] == L'\0') {
    lookup.note = "Proxy credentials: " + named + " has no user name; the proxy gets the integrated sign-in only";
    return lookup;
  }
  // The password as the Credential Manager and cmdkey keep it: UTF-16 bytes.
  std::wstring password(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                        credential->CredentialBlobSize / sizeof(wchar_t));
  lookup.status = ProxyCredentialStatus::kFound;
  lookup.user = WideToUtf8(credential->UserName);
  lookup.password = WideToUtf8(password);
  SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
  lookup.note = "Proxy credentials for " + ProxyForLog(proxy) + " from " + named;
  return lookup;
}

std::string ProxyCredentialStoreHint(const ProxySetting& proxy) {
  return "The proxy gets the signed-in user's integrated sign-in (Negotiate, NTLM), or for a Basic proxy the "
         "generic credential \"" +
         CredentialTarget(proxy) + "\" of the user's Windows Credential Manager.";
}

}  // namespace platform
