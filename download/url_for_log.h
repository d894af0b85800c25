// URLs as log lines show them: a pre-signed URL is a credential while it is valid, so the
// values that grant access are left out.
#pragma once

#include <string>

// Replaces the password of the user part and the values of query members that carry a
// signature, credential or token with "REDACTED"; everything else stays as it is. Member names
// are judged as the server reads them, percent-decoded.
std::string UrlForLog(const std::string& url);
