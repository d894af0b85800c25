/*
 * Compares a SHA-256 fed block by block through Submit with one computed directly, or with the
 * known digests of empty input and "abc". The same buffer goes into each Submit call and is filled
 * again afterwards, so it has to come back at full size.
 */
#include "platform/background_sha256.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/sha256.h"

namespace {

TEST(BackgroundSha256Test, MatchesTheDirectDigestWhateverTheBlocks) {
  std::vector<char> all;
  platform::BackgroundSha256 background(4096);
  std::vector<char> block(4096);
  for (size_t round = 0; round < 50; ++round) {
    // Sizes stay within 0 to 4096: round 0 submits an empty block, round 5 submits 4885 % 4097 =
    // 788 bytes.
    const size_t size = (round * 977) % 4097;
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<char>(round * 31 + i);
    all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size));
    background.Submit(block, size);
    ASSERT_EQ(block.size(), 4096u);
  }
  platform::Sha256 direct;
  direct.Update(all.data(), all.size());
  EXPECT_EQ(background.HexDigest(), direct.HexDigest());
  platform::BackgroundSha256 empty(16);
  EXPECT_EQ(empty.HexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A transfer that starts over drops what was hashed, also blocks still queued.
TEST(BackgroundSha256Test, ResetForgetsEverythingSubmittedBefore) {
  platform::BackgroundSha256 background(8);
  std::vector<char> block(8, 'x');
  for (int i = 0; i < 9; ++i) background.Submit(block, 8);
  EXPECT_EQ(background.Bytes(), 72u);
  background.Reset();
  EXPECT_EQ(background.Bytes(), 0u);
  // assign leaves 3 bytes and resize pads back to the block size; the padding must not be hashed.
  block.assign({'a', 'b', 'c'});
  block.resize(8);
  background.Submit(block, 3);
  EXPECT_EQ(background.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
