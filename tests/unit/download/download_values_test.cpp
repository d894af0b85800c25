// The small rules of the download code: URL selection, names, digests, headers.
#include <gtest/gtest.h>

#include "build_settings.h"
#include "download/archive_name.h"
#include "download/download_headers.h"
#include "download/integrity_check.h"
#include "download/presigned_url.h"
#include "platform/sha256.h"

namespace {

// A URL counts as presigned when it holds both the storage host and the X-Amz-Algorithm parameter,
// in either letter case; a signature on its own does not count.
TEST(PresignedUrlTest, SelectionTable) {
  const std::pair<const char*, bool> cases[] = {
      {"https://bucket.s3.amazonaws.com/setup.zip?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=1", true},
      {"https://BUCKET.S3.AMAZONAWS.COM/setup.zip?x-AMZ-algorithm=AWS4", true},
      {"https://bucket.s3.amazonaws.com/setup.zip?X-Amz-Signature=1", false},
      {"https://bucket.s3.amazonaws.com/setup.zip", false},
      {"https://cdn.example.com/setup.zip?X-Amz-Algorithm=AWS4", false},
      {"https://x.example.com/?X-Amz-Algorithm=AWS4&u=amazonaws.com", true},  // plain substrings, any order
      {"", false},
  };
  for (const auto& [url, presigned] : cases) EXPECT_EQ(IsPresignedStorageUrl(url, "amazonaws.com"), presigned) << url;
  EXPECT_TRUE(IsPresignedStorageUrl("https://store.example.org/a?X-Amz-Algorithm=1", "store.example.org"));
  // The one-argument form takes its host from the build settings, so the expected value is worked
  // out from the same constant and the test also holds in a build with another host.
  EXPECT_EQ(IsPresignedStorageUrl("https://b.amazonaws.com/a?X-Amz-Algorithm=1"),
            std::string(build_settings::kObjectStorageHost) == "amazonaws.com");
}

TEST(ArchiveFileNameTest, LastComponentOnly) {
  // Slashes, backslashes and a drive colon all end a component, so "C:setup.zip" gives
  // "setup.zip". An empty result stands for a name that cannot be used: nothing after the last
  // separator, "." or "..", or a control character such as the tab. The two UTF-8 bytes of the
  // accented letter pass unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"setup.zip", "setup.zip"},     {"sub\\setup.zip", "setup.zip"}, {"C:\\x\\setup.zip", "setup.zip"},
      {"/etc/passwd", "passwd"},      {"../../x.zip", "x.zip"},        {"C:setup.zip", "setup.zip"},
      {"a/b\\c/d.zip", "d.zip"},      {"", ""},                        {".", ""},
      {"..", ""},                     {"sub/..", ""},                  {"C:\\x\\.", ""},
      {"dir/", ""},                   {"C:", ""},                      {"na\tme.zip", ""},
      {"caf\xC3\xA9.zip", "caf\xC3\xA9.zip"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(ArchiveFileName(name), file) << name;
  // The length 7 keeps the zero byte inside the string; built from the literal alone, the name
  // would end after "a".
  EXPECT_EQ(ArchiveFileName(std::string("a\0b.zip", 7)), "");
}

TEST(ExpectedSha256Test, AcceptsSixtyFourHexDigitsInEitherCase) {
  const std::string upper(64, 'A');
  std::string expected, problem;
  // A missing digest is no error: the call succeeds with an empty string, which AcceptArchiveFile
  // takes as nothing to compare.
  EXPECT_TRUE(ReadExpectedSha256(Json{{"url", "u"}}, expected, problem));
  EXPECT_EQ(expected, "");
  EXPECT_TRUE(ReadExpectedSha256(Json{{"sha256", upper}}, expected, problem));
  EXPECT_EQ(expected, std::string(64, 'a'));
  // Lengths 63 and 65 lie on both sides of the one accepted, "g" is the first letter past the hex
  // digits, and values that are not strings have to be refused as well.
  for (const Json& bad : {Json("abc"), Json(std::string(63, 'a')), Json(std::string(65, 'a')),
                          Json(std::string(63, 'a') + "g"), Json(42), Json::array()}) {
    EXPECT_FALSE(ReadExpectedSha256(Json{{"sha256", bad}}, expected, problem)) << bad.dump();
    EXPECT_FALSE(problem.empty());
  }
}

TEST(IntegrityCheckTest, MismatchDeletesTheFileAndFailsWith23) {
  const std::string path = ::testing::TempDir() + "vrh-integrity.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("abc", f);
  std::fclose(f);
  ActionResult record;
  // SHA-256 of "abc".
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // Both accepting calls come before the mismatch, because that one deletes the file they read.
  EXPECT_TRUE(AcceptArchiveFile(abc, path, record));
  EXPECT_EQ(record.result, 0u);
  EXPECT_TRUE(AcceptArchiveFile("", path, record));
  EXPECT_FALSE(AcceptArchiveFile(std::string(64, '0'), path, record));
  EXPECT_EQ(record.result, 23u);
  EXPECT_NE(record.message.find("integrity"), std::string::npos);
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
  ActionResult missing;
  // The path is the one just deleted, so a file that cannot be found is told apart (2) from one
  // with the wrong content (23).
  EXPECT_FALSE(AcceptArchiveFile(abc, path, missing));
  EXPECT_EQ(missing.result, 2u);
}

TEST(DownloadHeadersTest, BrowserUserAgentAndPageReferer) {
  EXPECT_EQ(DownloadHeaders(),
            "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/139.0.0.0 Safari/537.36 Edg/139.0.0.0\r\nReferer: https://" +
                std::string(build_settings::kPageHost) + "/\r\n");
}

}  // namespace
