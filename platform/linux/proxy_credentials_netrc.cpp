// A named proxy's credentials from the user's ~/.netrc, read only when no one else can read it
// (the rule ftp and ssh apply to their own secret files).
#include "platform/linux/netrc_file.h"
#include "platform/owner_only_file.h"
#include "platform/proxy_credentials.h"
#include "platform/system.h"

namespace platform {

namespace {

// Far more than any hand-written .netrc; a larger file is not read.
constexpr size_t kMaxNetrcBytes = 64 * 1024;

// $HOME as libcurl and ftp take it, else the account's home folder.
std::string NetrcPath() {
  if (const auto home = GetEnv("HOME"); home && !home->empty() && home->front() == '/') return *home + "/.netrc";
  const std::string account = AccountHomeFolder();
  return account.empty() ? std::string() : account + "/.netrc";
}

}  // namespace

ProxyCredentialLookup LookUpProxyCredentials(const ProxySetting& proxy) {
  ProxyCredentialLookup lookup;
  if (proxy.mode != HttpProxy::kExplicit) return lookup;
  const std::string path = NetrcPath();
  const std::string entry = "\"machine " + proxy.host + "\"";
  if (path.empty()) {
    lookup.note = "Proxy credentials: no home folder, so no .netrc to read; the proxy gets none";
    return lookup;
  }
  std::string text;
  switch (ReadOwnerOnlyFile(path, kMaxNetrcBytes, text)) {
    case SecretFileStatus::kRead:
      break;
    case SecretFileStatus::kUnreadable:
      lookup.note = "Proxy credentials: no readable " + path + "; the proxy gets none";
      return lookup;
    case SecretFileStatus::kNotOwnerOnly:
      lookup.status = ProxyCredentialStatus::kRefused;
      lookup.note = "Proxy credentials: " + path +
                    " is not used: other users can read it or it is not this user's (make it private: chmod 600 " +
                    path + ")";
      return lookup;
    case SecretFileStatus::kTooLarge:
      lookup.status = ProxyCredentialStatus::kRefused;
      lookup.note = "Proxy credentials: " + path + " is not used: it is larger than " +
                    std::to_string(kMaxNetrcBytes / 1024) + " KiB";
      return lookup;
  }
  const std::optional<NetrcLogin> login = FindNetrcLogin(text, proxy.host);
  if (!login) {
    lookup.note = "Proxy credentials: no " + entry + " entry with a login in " + path + "; the proxy gets none";
    return lookup;
  }
  lookup.status = ProxyCredentialStatus::kFound;
  lookup.user = login->login;
  lookup.password = login->password;
  lookup.note = "Proxy credentials for " + ProxyForLog(proxy) + " from the " + entry + " entry of " + path;
  return lookup;
}

std::string ProxyCredentialStoreHint(const ProxySetting& proxy) {
  return "The proxy's credentials come from the running user's own ~/.netrc, a file only its owner may read "
         "(chmod 600), in a line \"machine " +
         proxy.host + " login USER password PASSWORD\".";
}

}  // namespace platform
