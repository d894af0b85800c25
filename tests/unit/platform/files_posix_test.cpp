#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/folder_tree.h"
#include "platform/output_file.h"
#include "platform/system.h"
#include "platform/writable_file.h"
#include "tests/support/error_value_print.h"
#include "tests/support/scratch_folder.h"

namespace {

ErrorValue Errno(uint32_t code, int error) { return ErrorValue{code, error, ErrorKind::kSystem}; }

// The page sees the Windows code; the log names the errno the system gave for it.
TEST(FilesPosix, FailuresCarryTheWindowsCodeAndTheErrnoBehindIt) {
  ScratchFolder folder("files");
  ASSERT_FALSE(folder.path().empty());
  std::ofstream(folder / "plain") << "x";

  ErrorValue error;
  EXPECT_FALSE(platform::CreateWritableFile(folder / "missing/x.zip", error));
  EXPECT_EQ(error, Errno(2, ENOENT));
  EXPECT_EQ(platform::MakePrivateFolder(folder / "plain"), Errno(80, EEXIST)) << "a file holds the name";

  platform::OutputFolder held;
  ASSERT_TRUE(held.Open(folder.path()).ok());
  platform::OutputFolder notAFolder;
  EXPECT_EQ(notAFolder.Open(folder / "plain"), Errno(3, ENOTDIR));
  EXPECT_EQ(notAFolder.MakeIn(held, "plain"), Errno(3, ENOTDIR));
  platform::OutputFile onFolder;
  ASSERT_TRUE(platform::MakePrivateFolder(folder / "sub").ok());
  const ErrorValue opened = onFolder.Open(held, "sub");
  EXPECT_EQ(opened, Errno(5, EISDIR));
  EXPECT_EQ(platform::ErrorText(opened), std::strerror(EISDIR));
  EXPECT_FALSE(platform::IsDiskFullError(opened));
  EXPECT_TRUE(platform::IsDiskFullError(Errno(112, ENOSPC)));

  // The folder goes before the file takes its name.
  const std::string gone = folder / "gone";
  ASSERT_TRUE(platform::MakePrivateFolder(gone).ok());
  auto file = platform::CreateWritableFile(gone + "/x.zip", error);
  ASSERT_TRUE(file) << error.code;
  EXPECT_TRUE(file->Write("x", 1).ok());
  ASSERT_TRUE(platform::RemoveFolderTree(gone).ok());
  EXPECT_EQ(file->Keep(), Errno(2, ENOENT));

  EXPECT_TRUE(platform::RemoveFile(folder / "never-there").ok());
}

}  // namespace
