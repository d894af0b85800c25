/*
 * Checks how an interrupted download is picked up again, using plain values in place of a server
 * and a partial file. A first answer becomes a record, which is written as text and read back. The
 * record and the length of the partial give a plan, whose offset and validator go into the next
 * request, and the answer to that request decides whether the bytes already there are kept.
 * Entries are named from the URL and digest, and a short list of recent names decides which are
 * evicted.
 */
#include "download/resume_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/result_codes.h"
#include "platform/http_errors.h"

namespace {

ResumeRecord Saved(std::optional<std::string> etag, std::optional<std::string> lastModified = std::nullopt) {
  // The key is a URL without a digest, hence the bare newline at its end. The offsets and ranges
  // in the tests below are measured against the size of 1000.
  return ResumeRecord{"https://h/a.zip\n", std::move(etag), std::move(lastModified), 1000};
}

AnswerHeaders Answer(uint32_t status, std::optional<std::string> contentRange, std::optional<std::string> etag,
                     std::optional<uint64_t> length = std::nullopt) {
  AnswerHeaders answer;
  answer.status = status;
  answer.contentRange = std::move(contentRange);
  answer.etag = std::move(etag);
  answer.contentLength = length;
  return answer;
}

TEST(ResumeCacheTest, TheKeyDropsTheQueryAndKeepsTheDigest) {
  const std::string sha(64, 'a');
  EXPECT_EQ(ResumeKeyText("https://h/p/a.zip?X-Amz-Signature=1#f", sha), "https://h/p/a.zip\n" + sha);
  // Here the # comes before the ?, so the cut must fall at whichever is first. Without a digest
  // the newline still ends the key.
  EXPECT_EQ(ResumeKeyText("https://h/p/a.zip#f?x", ""), "https://h/p/a.zip\n");
  // Two signatures of one archive share an entry; another digest or path does not.
  EXPECT_EQ(ResumeEntryName(ResumeKeyText("https://h/a.zip?s=1", "")),
            ResumeEntryName(ResumeKeyText("https://h/a.zip?s=2", "")));
  EXPECT_NE(ResumeEntryName(ResumeKeyText("https://h/a.zip", "")),
            ResumeEntryName(ResumeKeyText("https://h/a.zip", sha)));
  EXPECT_EQ(ResumeEntryName("x").size(), 32u);
}

TEST(ResumeCacheTest, OnlyAWholeRecordOfThisFormIsRead) {
  const ResumeRecord record = Saved("\"v1\"", "Tue, 01 Dec 2026 10:00:00 GMT");
  const std::string text = FormatResumeRecord(record);
  const auto back = ParseResumeRecord(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->keyText, record.keyText);
  EXPECT_EQ(back->etag, record.etag);
  EXPECT_EQ(back->lastModified, record.lastModified);
  EXPECT_EQ(back->size, 1000u);
  // Torn, foreign or of another version: start over.
  for (const std::string& bad :
       {text.substr(0, text.size() / 2), std::string(), std::string("[]"),
        std::string(R"({"version":2,"key":"k","size":1})"), std::string(R"({"version":1,"key":"k","size":-1})"),
        std::string(R"({"version":1,"key":"k","size":1,"etag":5})"), std::string(R"({"version":1,"size":1})")}) {
    // A wrong type in an optional field refuses the whole record: an etag of 5 is not treated as a
    // missing one.
    EXPECT_FALSE(ParseResumeRecord(bad)) << bad;
  }
}

// The length is what a partial is later measured against, and the validator ties later bytes to
// the same file. A strong ETag or a Last-Modified date is enough.
TEST(ResumeCacheTest, AFirstAnswerIsRecordedOnlyWithALengthAndAValidator) {
  const std::string key = "k";
  EXPECT_TRUE(RecordOfAnswer(key, Answer(200, std::nullopt, "\"v\"", 10)));
  EXPECT_FALSE(RecordOfAnswer(key, Answer(200, std::nullopt, "\"v\"")));        // no length
  EXPECT_FALSE(RecordOfAnswer(key, Answer(200, std::nullopt, "W/\"v\"", 10)));  // weak: no bytes named
  EXPECT_FALSE(RecordOfAnswer(key, Answer(404, std::nullopt, "\"v\"", 10)));
  AnswerHeaders dated = Answer(200, std::nullopt, std::nullopt, 10);
  dated.lastModified = "Tue, 01 Dec 2026 10:00:00 GMT";
  EXPECT_TRUE(RecordOfAnswer(key, dated));
}

TEST(ResumeCacheTest, PlanResumesOnlyAShorterPartialOfTheSameArchive) {
  const ResumeRecord record = Saved("\"v1\"");
  struct Case {
    const char* what;
    std::optional<ResumeRecord> record;
    std::string key;
    uint64_t partial;
    uint64_t offset;
  } cases[] = {
      {"resumes", record, record.keyText, 400, 400},
      {"no record", std::nullopt, record.keyText, 400, 0},
      {"another archive's record", record, "https://h/b.zip\n", 400, 0},
      {"nothing written", record, record.keyText, 0, 0},
      {"whole already (the kill came before the move)", record, record.keyText, 1000, 0},
      {"longer than the file", record, record.keyText, 1001, 0},
      {"no validator", Saved("W/\"weak\""), record.keyText, 400, 0},
  };
  for (const Case& c : cases) {
    // Only a partial above 0 and below the recorded size gives an offset: 400 of 1000 resumes at
    // 400, while 1000 and 1001 both give 0.
    const ResumePlan plan = PlanResume(c.record, c.key, c.partial);
    EXPECT_EQ(plan.offset, c.offset) << c.what;
  }
  // A partial as long as the file is not resumed but may be checked whole.
  EXPECT_TRUE(PartialIsWhole(record, record.keyText, 1000));
  EXPECT_FALSE(PartialIsWhole(record, record.keyText, 999));
  EXPECT_FALSE(PartialIsWhole(record, "https://h/b.zip\n", 1000));
  EXPECT_FALSE(PartialIsWhole(std::nullopt, record.keyText, 1000));
  const ResumePlan byDate = PlanResume(Saved(std::nullopt, "Tue, 01 Dec 2026 10:00:00 GMT"), record.keyText, 5);
  // If-Range makes a server whose file has changed send it whole with a 200, instead of a part
  // that does not fit the bytes already there. The open end asks for everything from byte 5.
  EXPECT_EQ(ResumeRequestHeaders(byDate), "Range: bytes=5-\r\nIf-Range: Tue, 01 Dec 2026 10:00:00 GMT\r\n");
}

// Bytes 0 to 399 are held, so the 206 that fits is 400-999/1000 with the same ETag and, if a
// length is given, 600. A 206 with another ETag starts over because it holds only the rest of a
// different file, while a 200 brings the new file from its first byte and can be read as it comes.
TEST(ResumeCacheTest, TheAnswerToAResumedRequestDecidesWhatIsKept) {
  using V = ResumeAnswer::Verdict;
  const ResumeRecord record = Saved("\"v1\"");
  struct Case {
    const char* what;
    AnswerHeaders answer;
    V verdict;
    uint32_t error;
  } cases[] = {
      {"the rest of the same file", Answer(206, "bytes 400-999/1000", "\"v1\"", 600), V::Resume, 0},
      {"a new version whole (If-Range)", Answer(200, std::nullopt, "\"v2\"", 900), V::ReadWhole, 0},
      {"a part of a new version", Answer(206, "bytes 400-999/1000", "\"v2\""), V::StartOver, 0},
      {"a part without the validator", Answer(206, "bytes 400-999/1000", std::nullopt), V::StartOver, 0},
      {"another offset", Answer(206, "bytes 0-999/1000", "\"v1\""), V::StartOver, 0},
      {"only the front of the rest", Answer(206, "bytes 400-499/1000", "\"v1\""), V::StartOver, 0},
      {"another total", Answer(206, "bytes 400-1099/1100", "\"v1\""), V::StartOver, 0},
      {"length disagrees with the range", Answer(206, "bytes 400-999/1000", "\"v1\"", 10), V::StartOver, 0},
      {"the partial is past the file's end", Answer(416, "bytes */300", std::nullopt), V::StartOver, 0},
      {"an expired signature", Answer(403, std::nullopt, std::nullopt), V::Fail, 403},
      {"not HTTP", Answer(0, std::nullopt, std::nullopt), V::Fail, platform::kErrorInvalidServerResponse},
      {"a redirect left unfollowed", Answer(302, std::nullopt, std::nullopt), V::Fail, 302},
  };
  for (const Case& c : cases) {
    const ResumeAnswer judged = JudgeResumeAnswer(c.answer, record, 400);
    EXPECT_EQ(judged.verdict, c.verdict) << c.what;
    // A failure passes on the HTTP status, such as 403. Status 0 has none to pass on, so
    // kErrorInvalidServerResponse takes its place.
    EXPECT_EQ(judged.error, c.error) << c.what;
    if (c.verdict == V::Fail) {
      EXPECT_FALSE(judged.message.empty()) << c.what;
    }
  }
}

TEST(ResumeCacheTest, TheCacheKeepsTheNewestTwoAndNeverOneInUse) {
  const std::string a(32, 'a'), b(32, 'b'), c(32, 'c'), d(32, 'd');
  struct Case {
    const char* what;
    std::vector<std::string> recent;
    std::string used;
    std::vector<std::string> busy;
    std::vector<std::string> kept;
    std::vector<std::string> evicted;
  } cases[] = {
      {"first entry", {}, a, {}, {a}, {}},
      {"second entry", {a}, b, {}, {b, a}, {}},
      {"third evicts the oldest", {b, a}, c, {}, {c, b}, {a}},
      {"used again moves to the front", {c, b}, b, {}, {b, c}, {}},
      {"a torn list kept more", {c, b, a, d}, a, {}, {a, c}, {b, d}},
      {"one still downloading stays", {b, a}, c, {a}, {c, b, a}, {}},
  };
  for (const Case& test : cases) {
    // The used name goes to the front and names past the second are evicted unless busy. From {b,
    // a}, using c evicts a, but keeps {c, b, a} while a is busy. An overlong list is cut the same
    // way: {c, b, a, d} with a used leaves {a, c}.
    const RecentEntries entries = UseEntry(test.recent, test.used, test.busy);
    EXPECT_EQ(entries.kept, test.kept) << test.what;
    EXPECT_EQ(entries.evicted, test.evicted) << test.what;
  }
  EXPECT_EQ(ParseRecentEntries(FormatRecentEntries({a, b})), (std::vector<std::string>{a, b}));
  // Only names of the entry form: nothing outside the cache folder can be named for removal.
  EXPECT_EQ(ParseRecentEntries(R"(["../../etc", ")" + a + R"(", 5])"), (std::vector<std::string>{a}));
  // A list cut off inside a name reads as empty, not as the names found so far.
  EXPECT_TRUE(ParseRecentEntries("[\"" + a).empty());
}

}  // namespace
