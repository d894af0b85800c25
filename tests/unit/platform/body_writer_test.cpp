// The job's file and its digest stay in step: what a resume finds on disk that the digest has
// not seen is read back, and an emptied file starts the digest over.
#include "platform/linux/body_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/sha256.h"

namespace {

std::string DigestOf(const std::string& bytes) {
  platform::Sha256 digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.HexDigest();
}

class BodyWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vrh-body-writer-XXXXXX";
    fd_ = mkstemp(name);
    ASSERT_GE(fd_, 0);
    unlink(name);
  }
  void TearDown() override { close(fd_); }
  int fd_ = -1;
};

TEST_F(BodyWriterTest, DigestFollowsTheFileThroughResumesAndRestarts) {
  platform::BackgroundSha256 digest(1000);
  const std::string first(2500, 'a'), behind(700, 'b'), rest(1800, 'c');
  {
    platform::BodyWriter writer(fd_, &digest);
    ASSERT_EQ(writer.Append(first.data(), first.size()), 0);
    ASSERT_EQ(writer.Flush(), 0);
  }
  // Bytes that reached the file without passing the digest (a write that failed half-way).
  ASSERT_EQ(write(fd_, behind.data(), behind.size()), static_cast<ssize_t>(behind.size()));
  {
    platform::BodyWriter writer(fd_, &digest);
    ASSERT_EQ(writer.CatchUp(first.size() + behind.size()), 0);
    ASSERT_EQ(writer.Append(rest.data(), rest.size()), 0);
    ASSERT_EQ(writer.Flush(), 0);
  }
  EXPECT_EQ(digest.Bytes(), 5000u);
  EXPECT_EQ(digest.HexDigest(), DigestOf(first + behind + rest));

  // Started over on an emptied file: only the new bytes count.
  digest.Reset();
  ASSERT_EQ(ftruncate(fd_, 0), 0);
  ASSERT_EQ(lseek(fd_, 0, SEEK_SET), 0);
  platform::BodyWriter writer(fd_, &digest);
  ASSERT_EQ(writer.Append(rest.data(), 10), 0);
  writer.Restart();
  ASSERT_EQ(writer.Append(first.data(), first.size()), 0);
  ASSERT_EQ(writer.Flush(), 0);
  EXPECT_EQ(digest.HexDigest(), DigestOf(first));
}

TEST_F(BodyWriterTest, AFailedWriteOnTheWritingThreadReachesTheCaller) {
  // A descriptor open for reading only: every write fails, also those written behind the caller.
  char name[] = "/tmp/vrh-body-writer-XXXXXX";
  const int made = mkstemp(name);
  ASSERT_GE(made, 0);
  close(made);
  const int readOnly = open(name, O_RDONLY | O_CLOEXEC);
  unlink(name);
  ASSERT_GE(readOnly, 0);
  platform::BackgroundSha256 digest(1000);
  const std::string bytes(3500, 'x');
  {
    platform::BodyWriter writer(readOnly, &digest);
    int appended = 0;
    for (int i = 0; i < 4 && appended == 0; ++i) appended = writer.Append(bytes.data(), bytes.size());
    EXPECT_EQ(appended, EBADF);
    EXPECT_EQ(writer.Flush(), EBADF);
  }
  close(readOnly);
  EXPECT_EQ(digest.Bytes(), 0u);  // nothing that missed the file is hashed
}

TEST_F(BodyWriterTest, CatchUpPastTheEndOfTheFileFails) {
  platform::BackgroundSha256 digest(64);
  platform::BodyWriter writer(fd_, &digest);
  EXPECT_NE(writer.CatchUp(10), 0);
}

}  // namespace
