#include "platform/linux/netrc_file.h"

#include <gtest/gtest.h>

namespace {

using platform::FindNetrcLogin;

TEST(NetrcFileTest, FindsTheLoginOfTheNamedMachineOnly) {
  struct Case {
    const char* name;
    const char* text;
    const char* host;
    const char* login;  // nullptr: no match
    const char* password;
  };
  const Case cases[] = {
      {"one line", "machine proxy.corp login buyer password s3cret\n", "proxy.corp", "buyer", "s3cret"},
      {"host case", "machine Proxy.Corp login buyer password s3cret", "proxy.corp", "buyer", "s3cret"},
      {"spread over lines, keywords in any order",
       "machine other login x password y\n\nmachine proxy.corp\n\tpassword s3cret\n\taccount a\n\tlogin buyer\n",
       "proxy.corp", "buyer", "s3cret"},
      {"quoted tokens", "machine proxy.corp login \"dom\\\\buyer\" password \"two words \\\"q\\\"\"", "proxy.corp",
       "dom\\buyer", "two words \"q\""},
      {"first entry wins", "machine p login a password 1\nmachine p login b password 2", "p", "a", "1"},
      {"no password", "machine p login a", "p", "a", ""},
      {"an entry without a login is passed over", "machine p password 1\nmachine p login b password 2", "p", "b", "2"},
      {"macro body is not read", "macdef init\nmachine p login evil password x\n\nmachine p login a password 1", "p",
       "a", "1"},
      {"default never matches", "default login anyone password any", "p", nullptr, nullptr},
      {"default ends the entry before it", "machine q login a password 1 default login b password 2", "p", nullptr,
       nullptr},
      {"other host", "machine proxy.corp.evil login a password 1", "proxy.corp", nullptr, nullptr},
      {"host only as a value", "machine q login p password p", "p", nullptr, nullptr},
      {"empty", "", "p", nullptr, nullptr},
      {"cut off", "machine p login", "p", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = FindNetrcLogin(c.text, c.host);
    if (!c.login) {
      EXPECT_FALSE(found.has_value());
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->login, c.login);
    EXPECT_EQ(found->password, c.password);
  }
}

}  // namespace
