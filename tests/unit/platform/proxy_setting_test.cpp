#include "platform/proxy_setting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::HttpProxy;
using platform::ParseProxySetting;
using platform::ProxySetting;

TEST(ProxySettingTest, AcceptedSettingsAndWhatTheLogSaysOfThem) {
  struct Case {
    const char* text;
    HttpProxy mode;
    const char* host;
    uint16_t port;
    const char* forLog;
  };
  const Case cases[] = {
      {"none", HttpProxy::kNone, "", 0, "none"},
      {"system", HttpProxy::kSystem, "", 0, "system"},
      {"http://proxy.corp:3128", HttpProxy::kExplicit, "proxy.corp", 3128, "http://proxy.corp:3128"},
      {"HTTP://10.0.0.1:8080/", HttpProxy::kExplicit, "10.0.0.1", 8080, "http://10.0.0.1:8080"},
      {"http://[::1]:3128", HttpProxy::kExplicit, "::1", 3128, "http://[::1]:3128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProxySetting proxy;
    std::string problem;
    ASSERT_TRUE(ParseProxySetting(c.text, proxy, problem)) << problem;
    EXPECT_EQ(proxy.mode, c.mode);
    EXPECT_EQ(proxy.host, c.host);
    EXPECT_EQ(proxy.port, c.port);
    EXPECT_EQ(platform::ProxyForLog(proxy), c.forLog);
  }
}

TEST(ProxySettingTest, RefusalsNeverRepeatTheCredentials) {
  for (const char* text : {"", "None", "https://p:3128", "socks5://p:1080", "p:3128", "http://p", "http://:3128",
                           "http://p:0", "http://p:65536", "http://p:3128/x", "http://p:3128?x", "http://p:3128#x",
                           "http://secret%zz@p:3128", "http://:secret@p:3128", "http://secret:word@p"}) {
    SCOPED_TRACE(text);
    ProxySetting proxy;
    std::string problem;
    EXPECT_FALSE(ParseProxySetting(text, proxy, problem));
    EXPECT_EQ(proxy.mode, HttpProxy::kNone);
    EXPECT_NE(problem.find("proxy setting"), std::string::npos);
    EXPECT_EQ(problem.find("secret"), std::string::npos) << problem;
  }
}

// The product's files are readable by anyone: credentials in them are refused, however well
// formed, with a hint at the user's own store for that proxy.
TEST(ProxySettingTest, CredentialsInTheSettingAreRefusedWithWhereTheyBelong) {
  struct Case {
    const char* text;
    const char* hintNames;  // the proxy the hint names (its host, or a placeholder)
  };
  const Case cases[] = {
      {"http://buyer:s3cret@proxy.corp:3128", "proxy.corp"},
      {"http://buyer@proxy.corp:3128/", "proxy.corp"},
      {"http://buyer:p%40ss@10.0.0.1:8080", "10.0.0.1"},
      {"http://buyer:s3cret@proxy.corp", "host"},
      {"http://buyer:s3cret@", "host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProxySetting proxy;
    std::string problem;
    EXPECT_FALSE(ParseProxySetting(c.text, proxy, problem));
    EXPECT_EQ(proxy.mode, HttpProxy::kNone);
    EXPECT_TRUE(proxy.user.empty() && proxy.password.empty());
    EXPECT_NE(problem.find("must not carry a user name or password"), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.hintNames), std::string::npos) << problem;
#ifdef _WIN32
    EXPECT_NE(problem.find("Credential Manager"), std::string::npos) << problem;
#else
    EXPECT_NE(problem.find("~/.netrc"), std::string::npos) << problem;
#endif
    for (const char* secret : {"buyer", "s3cret", "p%40ss", "p@ss"}) {
      EXPECT_EQ(problem.find(secret), std::string::npos) << problem;
    }
  }
}

}  // namespace
