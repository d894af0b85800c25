/*
 * Runs RelativeEntryPath over a table of archive names. Accepted names come back with forward
 * slashes and without empty or "." parts; absolute paths, drive prefixes and ".." parts are
 * refused.
 */
#include "install/entry_names.h"

#include <gtest/gtest.h>

TEST(EntryNames, JudgesEveryRouteOutOfTheDestination) {
  struct Case {
    const char* name;
    // No value means refused, while an empty string is accepted: "./" names the destination
    // itself. "a/.." is refused although it would not leave it.
    std::optional<std::string> relative;
  };
  const Case cases[] = {
      {"setup.exe", "setup.exe"},
      {"a/b/c.txt", "a/b/c.txt"},
      {"a/./b", "a/b"},
      {"a//b/", "a/b"},
      {"./", ""},
      {"..foo.txt", "..foo.txt"},
      {"foo..", "foo.."},
      {"a/..b/c", "a/..b/c"},
      {"sub\\file.txt", "sub/file.txt"},
      {"", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\windows\\x", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"..", std::nullopt},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a/..", std::nullopt},
      {"a\\..\\..\\x", std::nullopt},
      {"..\\x", std::nullopt},
      {"C:/x", std::nullopt},
      {"c:x", std::nullopt},
      {"Z:\\x", std::nullopt},
      {"/:../x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RelativeEntryPath(c.name), c.relative) << c.name;
  }
}
