// The file operations of the download cache, on the backend of the system the tests run on.
#include "platform/download_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "platform/writable_file.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_env.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();

std::unique_ptr<platform::WritableFile> Open(const std::string& path, const std::string& destination, uint64_t keep,
                                             uint64_t& size) {
  ErrorValue error;
  auto file = platform::OpenPartialFile(path, destination, keep, size, error);
  EXPECT_TRUE(error.ok());
  return file;
}

TEST(PartialFileTest, APartialFileStaysGoesOnAtItsEndIsCutAndMovesIntoPlace) {
  ScratchFolder folder("partial");
  const std::string partial = folder / "a.part";
  const std::string archive = folder / "setup.zip";
  uint64_t size = 1;
  {
    auto file = Open(partial, archive, kAll, size);
    ASSERT_TRUE(file);
    EXPECT_EQ(size, 0u);
    ASSERT_TRUE(file->Write("hello ", 6).ok());
  }  // dropped without Keep: a partial download stays for later
  EXPECT_EQ(Contents(partial), "hello ");
  {
    auto file = Open(partial, archive, kAll, size);
    ASSERT_TRUE(file);
    EXPECT_EQ(size, 6u);
    ASSERT_TRUE(file->Write("world", 5).ok());
  }
  EXPECT_EQ(Contents(partial), "hello world");
  {
    // What lies past the bytes to keep (a version of the file no record speaks of) goes.
    auto file = Open(partial, archive, 4, size);
    ASSERT_TRUE(file);
    EXPECT_EQ(size, 4u);
    ASSERT_TRUE(file->Write("!", 1).ok());
    ASSERT_TRUE(file->Keep().ok());
  }
  EXPECT_FALSE(Exists(partial));
  EXPECT_EQ(Contents(archive), "hell!");
}

TEST(PartialFileTest, ARecordIsReplacedWholeAndLeavesNothingBeside) {
  ScratchFolder folder("record");
  const std::string path = folder / "a.resume";
  ASSERT_EQ(platform::ReplaceFileWhole(path, "first, longer text"), 0u);
  ASSERT_EQ(platform::ReplaceFileWhole(path, "second"), 0u);
  EXPECT_EQ(Contents(path), "second");
  // No temporary file is left beside it.
  const auto entries = std::filesystem::directory_iterator(std::filesystem::u8path(folder.path()));
  EXPECT_EQ(std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)), 1);
  EXPECT_NE(platform::ReplaceFileWhole(folder / "missing/a.resume", "x"), 0u);
}

#ifndef _WIN32
TEST(PartialFileTest, ALinkInPlaceOfThePartialFileIsRefused) {
  ScratchFolder folder("partial-link");
  const std::string target = folder / "elsewhere";
  std::ofstream(target) << "keep me";
  ASSERT_EQ(symlink(target.c_str(), (folder / "a.part").c_str()), 0);
  uint64_t size = 0;
  ErrorValue error;
  EXPECT_FALSE(platform::OpenPartialFile(folder / "a.part", folder / "setup.zip", 0, size, error));
  EXPECT_FALSE(error.ok());
  EXPECT_EQ(Contents(target), "keep me");
}

TEST(DownloadCacheFolderTest, TheUsersCacheFolderIsMadeAndKeptPrivate) {
  ScratchFolder home("cache-home");
  const ScopedTestEnv homeVariable("HOME", home.path());
  struct Case {
    const char* what;
    std::optional<std::string> cacheHome;
    std::string expected;
  } cases[] = {
      {"XDG_CACHE_HOME", home / "xdg", home / "xdg/vornhal/downloads"},
      {"a relative XDG_CACHE_HOME is not used", std::string("relative"), home / ".cache/vornhal/downloads"},
      {"no XDG_CACHE_HOME", std::nullopt, home / ".cache/vornhal/downloads"},
  };
  for (const Case& c : cases) {
    const ScopedTestEnv cacheVariable("XDG_CACHE_HOME", c.cacheHome);
    EXPECT_EQ(platform::DownloadCacheFolder(), c.expected) << c.what;
    struct stat info {};
    ASSERT_EQ(lstat(c.expected.c_str(), &info), 0) << c.what;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << c.what;
  }
  // A folder opened to others by hand is the user's alone again before anything is trusted in it.
  const ScopedTestEnv cacheVariable("XDG_CACHE_HOME", std::nullopt);
  ASSERT_EQ(chmod((home / ".cache/vornhal/downloads").c_str(), 0755), 0);
  EXPECT_EQ(platform::DownloadCacheFolder(), home / ".cache/vornhal/downloads");
  struct stat info {};
  ASSERT_EQ(lstat((home / ".cache/vornhal/downloads").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A link in its place is not followed.
  ASSERT_EQ(rmdir((home / ".cache/vornhal/downloads").c_str()), 0);
  ASSERT_EQ(symlink(home.path().c_str(), (home / ".cache/vornhal/downloads").c_str()), 0);
  EXPECT_EQ(platform::DownloadCacheFolder(), "");
}
#endif

}  // namespace
