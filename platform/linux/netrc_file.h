// The login of one host in a .netrc text, the file ftp, curl and git read for their
// credentials.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct NetrcLogin {
  std::string login;
  std::string password;
};

// The first "machine <host>" entry (host compared without regard to ASCII case) that has a
// login. Tokens are split by white space; a double-quoted token may hold white space and
// backslash escapes; "login", "password" and "account" take the next token; "macdef" skips its
// macro up to the next empty line. A "default" entry never matches: a login meant for any
// server is not handed to whichever host asks.
std::optional<NetrcLogin> FindNetrcLogin(std::string_view text, std::string_view host);

}  // namespace platform
