#include <gtest/gtest.h>

#include "base/paths.h"

// The one split of a path into its folder and its last name, which the engines and the
// platform layers take paths apart by.
TEST(Paths, FolderAndLeaf) {
  struct Case {
    const char* path;
    const char* folder;
    const char* leaf;
  };
  const Case cases[] = {
      {"/tmp/{GUID}/setup.zip", "/tmp/{GUID}", "setup.zip"},
      {"/setup.zip", "/", "setup.zip"},
      {"setup.zip", "", "setup.zip"},
      {"a/b/", "a/b", ""},
      {"/", "/", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParentFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(LeafName(c.path), c.leaf) << c.path;
  }
}
