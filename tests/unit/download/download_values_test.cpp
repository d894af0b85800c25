// The small rules of the download code: codes, URL selection, names, digests, headers.
#include <gtest/gtest.h>

#include "build_settings.h"
#include "download/archive_name.h"
#include "download/download_headers.h"
#include "download/hresult.h"
#include "download/integrity_check.h"
#include "download/presigned_url.h"
#include "platform/http_client.h"
#include "platform/linux/errno_codes.h"
#include "platform/sha256.h"

#include <cerrno>

namespace {

TEST(FormatHresultTest, UpperCaseHexWithoutLeadingZeros) {
  const std::pair<uint32_t, const char*> cases[] = {
      {2147942405u, "0x80070005"}, {0, "0x0"}, {0xFFFFFFFFu, "0xFFFFFFFF"}, {0x2EE7, "0x2EE7"}, {10, "0xA"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(FormatHresult(code), text);
}

TEST(HresultFromWin32Test, WrapsTheLowBitsAndKeepsZero) {
  EXPECT_EQ(HresultFromWin32(0), 0);
  EXPECT_EQ(static_cast<uint32_t>(HresultFromWin32(5)), 0x80070005u);
  EXPECT_EQ(static_cast<uint32_t>(HresultFromWin32(12007)) & 0xFFFF, 12007u);
  EXPECT_EQ(static_cast<uint32_t>(HresultFromWin32(404)) & 0xFFFF, 404u);
  EXPECT_LT(HresultFromWin32(12030), 0);
}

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
  EXPECT_EQ(IsPresignedStorageUrl("https://b.amazonaws.com/a?X-Amz-Algorithm=1"),
            std::string(build_settings::kObjectStorageHost) == "amazonaws.com");
}

TEST(ArchiveFileNameTest, LastComponentOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"setup.zip", "setup.zip"},     {"sub\\setup.zip", "setup.zip"}, {"C:\\x\\setup.zip", "setup.zip"},
      {"/etc/passwd", "passwd"},      {"../../x.zip", "x.zip"},        {"C:setup.zip", "setup.zip"},
      {"a/b\\c/d.zip", "d.zip"},      {"", ""},                        {".", ""},
      {"..", ""},                     {"sub/..", ""},                  {"C:\\x\\.", ""},
      {"dir/", ""},                   {"C:", ""},                      {"na\tme.zip", ""},
      {"caf\xC3\xA9.zip", "caf\xC3\xA9.zip"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(ArchiveFileName(name), file) << name;
  EXPECT_EQ(ArchiveFileName(std::string("a\0b.zip", 7)), "");
}

TEST(ExpectedSha256Test, AcceptsSixtyFourHexDigitsInEitherCase) {
  const std::string upper(64, 'A');
  std::string expected, problem;
  EXPECT_TRUE(ReadExpectedSha256(Json{{"url", "u"}}, expected, problem));
  EXPECT_EQ(expected, "");
  EXPECT_TRUE(ReadExpectedSha256(Json{{"sha256", upper}}, expected, problem));
  EXPECT_EQ(expected, std::string(64, 'a'));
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
  EXPECT_TRUE(AcceptArchiveFile(abc, path, record));
  EXPECT_EQ(record.result, 0u);
  EXPECT_TRUE(AcceptArchiveFile("", path, record));
  EXPECT_FALSE(AcceptArchiveFile(std::string(64, '0'), path, record));
  EXPECT_EQ(record.result, 23u);
  EXPECT_NE(record.message.find("integrity"), std::string::npos);
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
  ActionResult missing;
  EXPECT_FALSE(AcceptArchiveFile(abc, path, missing));
  EXPECT_EQ(missing.result, 2u);
}

TEST(DownloadHeadersTest, BrowserUserAgentAndPageReferer) {
  EXPECT_EQ(DownloadHeaders(),
            "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/139.0.0.0 Safari/537.36 Edg/139.0.0.0\r\nReferer: https://" +
                std::string(build_settings::kPageHost) + "/\r\n");
}

TEST(SplitUrlTest, Table) {
  struct Case {
    const char* url;
    uint32_t error;
    bool https;
    const char* host;
    uint16_t port;
    const char* path;
  };
  const Case cases[] = {
      {"https://h.example/a/b?q=1#frag", 0, true, "h.example", 0, "/a/b?q=1"},
      {"HTTP://H:8080", 0, false, "H", 8080, "/"},
      {"http://h?x=1", 0, false, "h", 0, "/?x=1"},
      {"http://[::1]:99/x", 0, false, "::1", 99, "/x"},
      {"ftp://h/x", 12006, false, "", 0, ""},
      {"file:///etc/passwd", 12006, false, "", 0, ""},
      {"h/x", 12005, false, "", 0, ""},
      {"http://user:pw@h/x", 12005, false, "", 0, ""},
      {"http://h:0/x", 12005, false, "", 0, ""},
      {"http://h:70000/x", 12005, false, "", 0, ""},
      {"http://h x/", 12005, false, "", 0, ""},
      {"http:///x", 12005, false, "", 0, ""},
  };
  for (const Case& c : cases) {
    platform::UrlParts parts;
    EXPECT_EQ(platform::SplitUrl(c.url, parts), c.error) << c.url;
    if (c.error != 0) continue;
    EXPECT_EQ(parts.https, c.https) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.pathAndQuery, c.path) << c.url;
  }
  platform::UrlParts parts;
  EXPECT_EQ(platform::SplitUrl("http://" + std::string(256, 'a') + "/", parts), 12005u);
}

TEST(ErrnoCodesTest, FileErrorsKeepTheirWindowsMeaning) {
  EXPECT_EQ(platform::WindowsErrorFromErrno(ENOSPC), 112u);
  EXPECT_EQ(platform::WindowsErrorFromErrno(EDQUOT), 112u);
  EXPECT_EQ(platform::WindowsErrorFromErrno(EACCES), 5u);
  EXPECT_EQ(platform::WindowsErrorFromErrno(ENOENT), 2u);
}

}  // namespace

#include "platform/background_sha256.h"

namespace {

TEST(BackgroundSha256Test, MatchesTheDirectDigestWhateverTheBlocks) {
  std::vector<char> all;
  platform::BackgroundSha256 background(4096);
  std::vector<char> block(4096);
  for (size_t round = 0; round < 50; ++round) {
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
  block.assign({'a', 'b', 'c'});
  block.resize(8);
  background.Submit(block, 3);
  EXPECT_EQ(background.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
