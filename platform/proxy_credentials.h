// The credentials of a named proxy come from the running user's own store, never from the
// product's files (which anyone can read): on Linux the "machine <proxy host>" entry of
// ~/.netrc, a file only its owner may read; on Windows the generic credential
// "proxy:http://host:port" in the Credential Manager. Windows also answers a proxy's Negotiate
// or NTLM challenge with the signed-in user (integrated sign-in) without either.
#pragma once

#include <string>

#include "platform/proxy_setting.h"

namespace platform {

enum class ProxyCredentialStatus {
  kFound,    // user (and password) read from the store
  kNone,     // the store holds nothing for this proxy
  kRefused,  // the store is there but may not be used (a credentials file others can read)
};

struct ProxyCredentialLookup {
  ProxyCredentialStatus status = ProxyCredentialStatus::kNone;
  std::string user;
  std::string password;
  // For the log: which store was asked and what came of it. Names the store (a file's path, a
  // credential's target name), never the user name or password.
  std::string note;
};

// Looks up the credentials of an explicit proxy (kNone for any other mode).
ProxyCredentialLookup LookUpProxyCredentials(const ProxySetting& proxy);

// One sentence for refusals: where this system keeps the credentials of the proxy (its port 0:
// not known, said as "port").
std::string ProxyCredentialStoreHint(const ProxySetting& proxy);

}  // namespace platform
