// What counts as a web page in place of an archive.
#include <gtest/gtest.h>

#include <string>

#include "install/html_page.h"

TEST(HtmlPage, TellsLoginPagesFromOtherFiles) {
  const struct {
    std::string start;
    bool html;
  } cases[] = {
      {"<!DOCTYPE html><html><body>Sign in</body></html>", true},
      {"\xEF\xBB\xBF\r\n  <!doctype HTML>", true},
      {"<html lang=\"en\">", true},
      {"<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">", true},
      {"PK\x03\x04<html>", false},  // an archive that holds a page
      {"Not Found <html>", false},
      {"<?xml version=\"1.0\"?><feed/>", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeHtml(c.start), c.html) << c.start;
}
