// Blocks written behind the caller arrive whole and in order, a failure stops every later
// block (the file never goes on past a gap) and reaches the caller.
#include "platform/background_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sha256.h"

namespace {

constexpr size_t kBlock = 1000;

TEST(BackgroundWriterTest, BlocksArriveInOrderAndTheDigestFollows) {
  std::string file;
  platform::BackgroundSha256 digest(kBlock);
  platform::BackgroundWriter writer([&file](const char* data, size_t size) { file.append(data, size); return 0u; },
                                    &digest, kBlock);
  std::string sent;
  std::vector<char> block(kBlock);
  for (int i = 0; i < 50; ++i) {
    const size_t size = 1 + (i * 37) % kBlock;
    for (size_t j = 0; j < size; ++j) block[j] = static_cast<char>('a' + (i + j) % 26);
    sent.append(block.data(), size);
    ASSERT_EQ(writer.Submit(block, size), 0u);
    ASSERT_EQ(block.size(), kBlock);  // a free buffer comes back
  }
  ASSERT_EQ(writer.Finish(), 0u);
  EXPECT_EQ(file, sent);
  EXPECT_EQ(writer.Written(), sent.size());
  platform::Sha256 expected;
  expected.Update(sent.data(), sent.size());
  EXPECT_EQ(digest.HexDigest(), expected.HexDigest());
}

TEST(BackgroundWriterTest, AFailureStopsLaterBlocksAndReachesTheCaller) {
  std::vector<char> seen;  // first byte of each block the sink was given
  platform::BackgroundWriter writer(
      [&seen](const char* data, size_t) {
        seen.push_back(data[0]);
        return data[0] == 'c' ? 112u : 0u;
      },
      nullptr, kBlock);
  std::vector<char> block(kBlock);
  uint32_t error = 0;
  for (char c = 'a'; c <= 'z' && error == 0; ++c) {
    block[0] = c;
    error = writer.Submit(block, kBlock);
  }
  EXPECT_EQ(writer.Finish(), 112u);
  EXPECT_EQ(writer.Submit(block, kBlock), 112u);
  EXPECT_EQ(seen, (std::vector<char>{'a', 'b', 'c'}));
  EXPECT_EQ(writer.Written(), 2 * kBlock);

  // Started over (the file was emptied): it writes again from nothing.
  writer.Restart();
  block[0] = 'z';
  EXPECT_EQ(writer.Submit(block, kBlock), 0u);
  EXPECT_EQ(writer.Finish(), 0u);
  EXPECT_EQ(writer.Written(), kBlock);
  EXPECT_EQ(seen.back(), 'z');
}

}  // namespace
