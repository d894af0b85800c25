/*
 * Checks the text helpers at their edges: conversion between UTF-8 and UTF-16, ASCII-only case
 * folding, decimal parsing and reading members of JSON. Malformed text is expected to turn into
 * U+FFFD instead of failing, whereas a JSON member of the wrong type is expected to throw.
 */
#include <gtest/gtest.h>

#include "base/json_text.h"
#include "base/text.h"

TEST(TextConversion, RoundTripsAndEmpty) {
  const std::string samples[] = {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC 20", "\xF0\x9F\x98\x80 smile"};
  for (const auto& sample : samples) EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(sample)), sample);
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
  EXPECT_TRUE(Utf8ToUtf16("").empty());
  EXPECT_TRUE(Utf16ToUtf8(u"").empty());
}

TEST(TextConversion, MalformedInputBecomesReplacement) {
  // The literal is split because a hex escape takes every hex digit that follows, so "\xFFb" would
  // be read as one escape.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");            // cut short
  // Here and in the next line the whole bad sequence gives a single U+FFFD, not one for each byte.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");        // overlong
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");    // encoded surrogate
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextConversion, AsciiCaseRules) {
  EXPECT_TRUE(EqualsIgnoreAsciiCase("doCancel", "DOCANCEL"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("doCancel", "doCancel "));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC3\xA9", "\xC3\x89"));  // only ASCII letters fold
  EXPECT_EQ(ToLowerAscii("AbC-\xC3\x89"), "abc-\xC3\x89");
}

// The one decimal reader of ports, lengths and switches: digits only, saturating past 64 bits.
TEST(TextConversion, DecimalNumbers) {
  struct Case {
    const char* text;
    bool number;
    uint64_t value;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"0042", true, 42},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", true, UINT64_MAX},  // one past: saturates, a limit refuses it
      {"99999999999999999999999", true, UINT64_MAX},
      {"", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"+1", false, 0},
      {"-1", false, 0},
      {"12abc", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // A starting value that no row expects, so a write on a refused text shows up.
    uint64_t value = 7;
    EXPECT_EQ(ParseDecimal(c.text, value), c.number) << c.text;
    EXPECT_EQ(value, c.number ? c.value : 7u) << c.text;  // untouched when it is no number
  }
}

TEST(JsonText, CompactSortedAndMemberReads) {
  const Json doc = Json::parse(R"({"b":1,"a":"x","c":[1,2]})");
  EXPECT_EQ(ToCompactJson(doc), R"({"a":"x","b":1,"c":[1,2]})");
  EXPECT_EQ(StringMember(doc, "a"), "x");
  EXPECT_EQ(StringMember(doc, "missing", "dflt"), "dflt");
  // The default stands in for a missing member only; "b" is there but holds a number, so the read
  // throws.
  EXPECT_THROW(StringMember(doc, "b"), Json::type_error);
}
