/*
 * Runs SplitUrl over a table of accepted and refused URLs and compares the returned error first,
 * then the parts. Another scheme gives 12006, while a malformed URL gives 12005.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/http_client.h"

namespace {

TEST(SplitUrlTest, Table) {
  struct Case {
    const char* url;
    uint32_t error;
    bool https;
    const char* host;
    uint16_t port;
    const char* path;
  };
  // Port 0 means the URL named none, which is why an explicit ":0" is refused. The fragment is
  // dropped, and a missing path becomes "/", also in front of a bare query.
  const Case cases[] = {
      {"https://h.example/a/b?q=1#frag", 0, true, "h.example", 0, "/a/b?q=1"},
      {"HTTP://H:8080", 0, false, "H", 8080, "/"},
      {"http://h?x=1", 0, false, "h", 0, "/?x=1"},
      {"http://[::1]:99/x", 0, false, "::1", 99, "/x"},
      {"ftp://h/x", 12006, false, "", 0, ""},
      {"file:///etc/passwd", 12006, false, "", 0, ""},
      {"h/x", 12005, false, "", 0, ""},
      {"http://user:pw@h/x", 12005, false, "", 0, ""},
      {"http://h:0/x", 12005, false, "", 0, ""},
      {"http://h:70000/x", 12005, false, "", 0, ""},
      {"http://h x/", 12005, false, "", 0, ""},
      {"http:///x", 12005, false, "", 0, ""},
  };
  for (const Case& c : cases) {
    platform::UrlParts parts;
    EXPECT_EQ(platform::SplitUrl(c.url, parts), c.error) << c.url;
    // For refused URLs the remaining columns are mere fillers.
    if (c.error != 0) continue;
    EXPECT_EQ(parts.https, c.https) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.pathAndQuery, c.path) << c.url;
  }
  platform::UrlParts parts;
  EXPECT_EQ(platform::SplitUrl("http://" + std::string(256, 'a') + "/", parts), 12005u);
}

}  // namespace
