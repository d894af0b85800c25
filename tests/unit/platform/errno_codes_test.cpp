/*
 * Pins the Windows error numbers that errno values turn into; a full disk and an exceeded quota
 * share 112.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/linux/errno_codes.h"

namespace {

TEST(ErrnoCodesTest, FileErrorsKeepTheirWindowsMeaning) {
  EXPECT_EQ(platform::WindowsErrorFromErrno(ENOSPC), 112u);
  EXPECT_EQ(platform::WindowsErrorFromErrno(EDQUOT), 112u);
  EXPECT_EQ(platform::WindowsErrorFromErrno(EACCES), 5u);
  EXPECT_EQ(platform::WindowsErrorFromErrno(ENOENT), 2u);
}

}  // namespace
