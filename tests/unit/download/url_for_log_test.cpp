/*
 * Checks that UrlForLog puts REDACTED in place of credential values in the query and of the
 * password before the host, while everything else, including the spelling of parameter names,
 * comes back unchanged.
 */
#include <gtest/gtest.h>

#include "download/url_for_log.h"

TEST(UrlForLogTest, LeavesOutWhatGrantsAccess) {
  // Each pair is an input and its expected output. Names match in any letter case and after
  // percent-decoding: %53 is S, so X-Amz-%53ignature counts as X-Amz-Signature, yet is printed as
  // it was written. %2 and %zz are not valid escapes, so those parameters keep their values. A
  // bare token has no value to replace, and a user without a password stays.
  const std::pair<const char*, const char*> cases[] = {
      {"https://cdn.example.com/a/setup.zip", "https://cdn.example.com/a/setup.zip"},
      {"https://b.s3.amazonaws.com/setup.zip?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIA%2F20261220"
       "&X-Amz-Date=20261220T000000Z&X-Amz-Expires=3600&X-Amz-SignedHeaders=host&X-Amz-Signature=0123abcd",
       "https://b.s3.amazonaws.com/setup.zip?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=REDACTED"
       "&X-Amz-Date=20261220T000000Z&X-Amz-Expires=3600&X-Amz-SignedHeaders=host&X-Amz-Signature=REDACTED"},
      {"https://h/f?x-amz-security-token=t1&sig=s&Signature=S&access_token=a&v=2#part",
       "https://h/f?x-amz-security-token=REDACTED&sig=REDACTED&Signature=REDACTED&access_token=REDACTED&v=2#part"},
      {"https://f.example.com/file/b/setup.zip?Authorization=3_2026abc&v=1",
       "https://f.example.com/file/b/setup.zip?Authorization=REDACTED&v=1"},
      {"https://h/f?auth=a&tempauth=t&api_key=k&apikey=k2&AccessKey=k3&passwd=p&pwd=q&keep=1",
       "https://h/f?auth=REDACTED&tempauth=REDACTED&api_key=REDACTED&apikey=REDACTED&AccessKey=REDACTED"
       "&passwd=REDACTED&pwd=REDACTED&keep=1"},
      // Names written percent-encoded, in either case, are the same names to the server.
      {"https://b.s3.amazonaws.com/s.zip?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-%53ignature=0123abcd"
       "&X-Amz-Credentia%6c=AKIA&%73%69%67=s&%2=x&%zz=y",
       "https://b.s3.amazonaws.com/s.zip?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-%53ignature=REDACTED"
       "&X-Amz-Credentia%6c=REDACTED&%73%69%67=REDACTED&%2=x&%zz=y"},
      {"https://user:pass@h:8443/f?token", "https://user:REDACTED@h:8443/f?token"},
      {"https://user@h/f", "https://user@h/f"},
      {"https://h/f?", "https://h/f?"},
      {"", ""},
  };
  // EXPECT lets the remaining pairs run after a mismatch, and the streamed URL tells which one
  // failed.
  for (const auto& [url, expected] : cases) EXPECT_EQ(UrlForLog(url), expected) << url;
}
