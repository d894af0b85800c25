/*
 * Checks how a request path from a page becomes a file on disk and which content type that file
 * gets. The fixture builds a UI folder with two real files, and next to it a secret file that a
 * link inside the folder points to. ResolvePageFile either returns the full path or nothing, and
 * PageContentType then goes by the extension of a path.
 */
#include "platform/page_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class PageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vrh-page-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Resolved paths are compared as strings, so the base must itself be free of links, for
    // example where /tmp is one.
    base_ = fs::canonical(pattern);
    folder_ = base_ / "UI";
    fs::create_directories(folder_ / "css");
    Write(folder_ / "index.html");
    Write(folder_ / "css" / "site style.css");
    // Exists on purpose: a refused path to it then shows that the folder's border holds, not just
    // that a file is missing.
    Write(base_ / "secret.txt");
    fs::create_symlink(base_ / "secret.txt", folder_ / "link.txt");
  }
  void TearDown() override { fs::remove_all(base_); }
  static void Write(const fs::path& path) { std::ofstream(path) << "x"; }

  fs::path base_;
  fs::path folder_;
};

TEST_F(PageFilesTest, RequestPathsResolveOnlyToRegularFilesInsideTheFolder) {
  struct Case {
    const char* path;
    const char* expected;  // relative to the folder, or null for refused
  };
  // Escapes are decoded before the checks: %69 is "i" and gives index.html, while %2e and %2f
  // become "." and "/" and are refused like the plain characters. "/css/../index.html" would end
  // inside the folder and is refused all the same.
  const Case cases[] = {
      {"/index.html", "index.html"},
      {"/css/site%20style.css", "css/site style.css"},
      {"/%69ndex.html", "index.html"},
      {"/", nullptr},
      {"", nullptr},
      {"index.html", nullptr},
      {"/css", nullptr},
      {"/css/", nullptr},
      {"/missing.html", nullptr},
      {"/../secret.txt", nullptr},
      {"/css/../index.html", nullptr},
      {"/%2e%2e/secret.txt", nullptr},
      {"/css%2f..%2f..%2fsecret.txt", nullptr},
      {"/./index.html", nullptr},
      {"//index.html", nullptr},
      {"/css\\..\\index.html", nullptr},
      {"/index.html%00.png", nullptr},
      {"/bad%zzescape", nullptr},
      {"/cut%4", nullptr},
      {"/link.txt", nullptr},
  };
  for (const Case& c : cases) {
    const auto resolved = platform::ResolvePageFile(folder_.string(), c.path);
    if (c.expected) {
      // ASSERT leaves the test here, since dereferencing an empty result below would be undefined.
      ASSERT_TRUE(resolved.has_value()) << c.path;
      EXPECT_EQ(*resolved, (folder_ / c.expected).string()) << c.path;
    } else {
      EXPECT_FALSE(resolved.has_value()) << c.path << " -> " << resolved.value_or("");
    }
  }
}

TEST_F(PageFilesTest, FolderReachedThroughALinkStillServes) {
  fs::create_directory_symlink(folder_, base_ / "UI-link");
  const auto resolved = platform::ResolvePageFile((base_ / "UI-link").string(), "/index.html");
  ASSERT_TRUE(resolved.has_value());
  // The result names the real folder, not the link it was reached through.
  EXPECT_EQ(*resolved, (folder_ / "index.html").string());
}

TEST(PageContentType, ScriptsAndPagesAreLabelledSoTheViewRunsThem) {
  EXPECT_EQ(platform::PageContentType("/a/index.html"), "text/html; charset=utf-8");
  // The extension is matched without regard to case.
  EXPECT_EQ(platform::PageContentType("/a/app.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(platform::PageContentType("/a/m.mjs"), "text/javascript; charset=utf-8");
  EXPECT_EQ(platform::PageContentType("/a/site.css"), "text/css; charset=utf-8");
  EXPECT_EQ(platform::PageContentType("/a/settings.json"), "application/json; charset=utf-8");
  EXPECT_EQ(platform::PageContentType("/a/logo.svg"), "image/svg+xml");
  EXPECT_EQ(platform::PageContentType("/a/font.woff2"), "font/woff2");
  // The dot belongs to the folder name, so the file counts as having no extension.
  EXPECT_EQ(platform::PageContentType("/a.d/noextension"), "application/octet-stream");
  EXPECT_EQ(platform::PageContentType("/a/archive.zip"), "application/octet-stream");
}

}  // namespace
