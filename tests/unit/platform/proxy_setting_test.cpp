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
    const char* user;
    const char* password;
    const char* forLog;
  };
  const Case cases[] = {
      {"none", HttpProxy::kNone, "", 0, "", "", "none"},
      {"system", HttpProxy::kSystem, "", 0, "", "", "system"},
      {"http://proxy.corp:3128", HttpProxy::kExplicit, "proxy.corp", 3128, "", "", "http://proxy.corp:3128"},
      {"HTTP://10.0.0.1:8080/", HttpProxy::kExplicit, "10.0.0.1", 8080, "", "", "http://10.0.0.1:8080"},
      {"http://[::1]:3128", HttpProxy::kExplicit, "::1", 3128, "", "", "http://[::1]:3128"},
      {"http://me:p%40ss:w@p:1", HttpProxy::kExplicit, "p", 1, "me", "p@ss:w", "http://p:1"},
      {"http://me@p:1", HttpProxy::kExplicit, "p", 1, "me", "", "http://p:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProxySetting proxy;
    std::string problem;
    ASSERT_TRUE(ParseProxySetting(c.text, proxy, problem)) << problem;
    EXPECT_EQ(proxy.mode, c.mode);
    EXPECT_EQ(proxy.host, c.host);
    EXPECT_EQ(proxy.port, c.port);
    EXPECT_EQ(proxy.user, c.user);
    EXPECT_EQ(proxy.password, c.password);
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
    EXPECT_TRUE(proxy.user.empty() && proxy.password.empty());
  }
}

}  // namespace
