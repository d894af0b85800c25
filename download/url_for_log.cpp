#include "download/url_for_log.h"

#include <algorithm>

#include "base/text.h"

namespace {

constexpr char kRedacted[] = "REDACTED";

bool IsSecretMember(const std::string& name) {
  // The server reads the name decoded: X-Amz-%53ignature is its X-Amz-Signature.
  const std::string lower = ToLowerAscii(PercentDecoded(name));
  // Names that carry a key or an authorization in any spelling: api_key, AccessKey,
  // Authorization (as some storage services take it in the query), tempauth, passwd, pwd.
  for (const char* word : {"signature", "credential", "token", "password", "secret", "auth", "key", "pass", "pwd"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return lower == "sig";
}

std::string RedactQuery(const std::string& query) {
  std::string out;
  size_t start = 0;
  // The equal case handles an empty last member, so "a=1&" keeps its trailing "&".
  while (start <= query.size()) {
    const size_t end = std::min(query.find('&', start), query.size());
    const std::string member = query.substr(start, end - start);
    const size_t equals = member.find('=');
    if (!out.empty() || start > 0) out += '&';
    if (equals != std::string::npos && IsSecretMember(member.substr(0, equals))) {
      out += member.substr(0, equals + 1) + kRedacted;
    } else {
      out += member;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string UrlForLog(const std::string& url) {
  std::string out = url;
  // user:password@ before the host
  const size_t scheme = out.find("://");
  const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t hostEnd = std::min(out.find_first_of("/?#", hostStart), out.size());
  // The last "@" ends the user part, so "user:p@ss@host" becomes "user:REDACTED@host" with nothing
  // of the password left over.
  const size_t at = out.rfind('@', hostEnd);
  if (at != std::string::npos && at >= hostStart) {
    const size_t colon = out.find(':', hostStart);
    if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, kRedacted);
  }
  const size_t question = out.find('?');
  if (question == std::string::npos) return out;
  const size_t fragment = std::min(out.find('#', question), out.size());
  const std::string query = out.substr(question + 1, fragment - question - 1);
  return out.substr(0, question + 1) + RedactQuery(query) + out.substr(fragment);
}
