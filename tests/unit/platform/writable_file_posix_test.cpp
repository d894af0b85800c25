#include <gtest/gtest.h>

#include <cerrno>

#include "platform/folder_tree.h"
#include "platform/writable_file.h"
#include "tests/support/scratch_folder.h"

namespace {

// The page sees the Windows code; the log may name the errno the system gave for it.
TEST(WritableFilePosix, FailuresCarryTheWindowsCodeAndTheErrnoBehindIt) {
  ScratchFolder folder("writable");
  ASSERT_FALSE(folder.path().empty());
  ErrorValue error;
  EXPECT_FALSE(platform::CreateWritableFile(folder / "missing/x.zip", error));
  EXPECT_EQ(error, (ErrorValue{2, ENOENT, ErrorKind::kSystem}));

  // The folder goes before the file takes its name.
  const std::string gone = folder / "gone";
  ASSERT_TRUE(platform::MakePrivateFolder(gone));
  auto file = platform::CreateWritableFile(gone + "/x.zip", error);
  ASSERT_TRUE(file) << error.code;
  EXPECT_TRUE(file->Write("x", 1).ok());
  ASSERT_EQ(platform::RemoveFolderTree(gone), 0u);
  EXPECT_EQ(file->Keep(), (ErrorValue{2, ENOENT, ErrorKind::kSystem}));

  EXPECT_TRUE(platform::RemoveFile(folder / "never-there").ok());
}

}  // namespace
