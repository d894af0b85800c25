/*
 * Checks the conversions between UTF-8 and UTF-16, the ASCII case helpers and the JSON text
 * helpers. Non-ASCII samples are written as byte escapes, so they don't depend on the encoding of
 * the source file.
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
  // The literal is split because "b" is a hex digit and would otherwise join the escape.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");            // cut short
  // C0 AF is a two-byte form of "/"; the pair gives one replacement, not two.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");        // overlong
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");    // encoded surrogate
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextConversion, AsciiCaseRules) {
  EXPECT_TRUE(EqualsIgnoreAsciiCase("doCancel", "DOCANCEL"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("doCancel", "doCancel "));
  // These are the small and capital e with acute accent.
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC3\xA9", "\xC3\x89"));  // only ASCII letters fold
  EXPECT_EQ(ToLowerAscii("AbC-\xC3\x89"), "abc-\xC3\x89");
}

TEST(JsonText, CompactSortedAndMemberReads) {
  const Json doc = Json::parse(R"({"b":1,"a":"x","c":[1,2]})");
  EXPECT_EQ(ToCompactJson(doc), R"({"a":"x","b":1,"c":[1,2]})");
  EXPECT_EQ(StringMember(doc, "a"), "x");
  EXPECT_EQ(StringMember(doc, "missing", "dflt"), "dflt");
  // The default covers a missing member only; a number where a string is wanted throws.
  EXPECT_THROW(StringMember(doc, "b"), Json::type_error);
}
