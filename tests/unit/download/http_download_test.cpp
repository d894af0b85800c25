// The direct transfer against a scripted HTTP layer, file and sleep.
#include <gtest/gtest.h>

#include <algorithm>

#include <future>
#include <memory>
#include <vector>

#include "bridge/worker_thread.h"
#include "download/download_engine.h"
#include "download/download_headers.h"
#include "platform/sha256.h"
#include "tests/support/fake_http.h"
#include "tests/support/wait_for_workers.h"

namespace {

// Host and algorithm parameter make this a presigned storage URL. It names no port, which leaves
// the choice to the scheme.
constexpr char kSignedUrl[] = "https://bucket.s3.amazonaws.com/p/setup.zip?X-Amz-Algorithm=AWS4&X-Amz-Signature=s";

class HttpDownloadTest : public ::testing::Test {
 protected:
  HttpScript script;
  HttpLog http;
  FileLog file;
  std::vector<uint32_t> sleeps;
  uint32_t createError = 0;
  uint32_t writeError = 0;
  // Works together with writeError: the fake file gets both when the engine creates it, so they
  // have to be set before the download starts.
  size_t writeLimit = 0;
  std::vector<ActionResult> reports;
  std::shared_ptr<DownloadEngine> engine;

  void SetUp() override { Fresh(); }

  // Everything as at the start of a test, for tables of cases.
  void Fresh() {
    script = HttpScript{};
    http.Clear();
    file = FileLog{};
    sleeps.clear();
    createError = writeError = 0;
    writeLimit = 0;
    reports.clear();
    DownloadDependencies deps;
    deps.openHttpSession = [this](const std::string& userAgent, const platform::ProxySetting&, ErrorValue& error) {
      error = {};
      http.userAgents.push_back(userAgent);
      return std::make_unique<FakeHttpSession>(script, http);
    };
    deps.createFile = [this](const std::string& path, ErrorValue& error) -> std::unique_ptr<platform::WritableFile> {
      error = SystemError(createError);
      if (!error.ok()) return nullptr;
      file.path = path;
      file.created = true;
      return std::make_unique<FakeWritableFile>(file, writeError, writeLimit);
    };
    deps.sleep = [this](uint32_t ms, const std::atomic<bool>&) { sleeps.push_back(ms); };
    engine = std::make_shared<DownloadEngine>(deps);
    engine->url = kSignedUrl;
    // The scripted layer serves one thread: the parts over several connections (and those asked
    // for while a late first answer is awaited) are tested against a local server.
    engine->connections = 1;
    engine->destinationPath = "/nonexistent-vrh-test/{GUID}/setup.zip";
    engine->onProgress = [this](const ActionResult& record) { reports.push_back(record); };
  }

  // The low 16 bits, as the run stores them in the record.
  uint32_t Download() {
    // A failure may come back as a negative HRESULT whose low 16 bits hold the Windows code:
    // 0x80070005 becomes 5. Results that are not negative, such as 404 or 12007, pass unchanged.
    const int32_t result = engine->HttpDownload();
    return result < 0 ? static_cast<uint32_t>(result) & 0xFFFFu : static_cast<uint32_t>(result);
  }
};

TEST_F(HttpDownloadTest, SecureUrlWithoutPortUsesPort443AndSendsPathQueryAndHeaders) {
  EXPECT_EQ(Download(), 0u);
  ASSERT_EQ(http.connects.size(), 1u);
  EXPECT_EQ(http.connects[0], (std::pair<std::string, uint16_t>{"bucket.s3.amazonaws.com", 443}));
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.requests[0].method, "GET");
  EXPECT_EQ(http.requests[0].path, "/p/setup.zip?X-Amz-Algorithm=AWS4&X-Amz-Signature=s");
  EXPECT_TRUE(http.requests[0].secure);
  EXPECT_EQ(http.requests[0].headers, DownloadHeaders());
  // One minute to resolve the name, but 24 hours to receive, so that a slow transfer is not cut
  // off.
  EXPECT_EQ(http.requests[0].timeouts.resolveMs, 60000u);
  EXPECT_EQ(http.requests[0].timeouts.receiveMs, 86400000u);
  EXPECT_EQ(http.userAgents, std::vector<std::string>{"Vornhal-Downloader/1.0"});
  EXPECT_TRUE(file.kept);
}

TEST_F(HttpDownloadTest, PlainUrlUsesPort80OrItsOwnPort) {
  const std::pair<const char*, uint16_t> cases[] = {
      {"http://h.amazonaws.com/a?x-amz-algorithm=1", 80},
      {"http://h.amazonaws.com:8080/a?x-amz-algorithm=1", 8080},
      {"https://h.amazonaws.com:8443/a?x-amz-algorithm=1", 8443},
  };
  for (const auto& [url, port] : cases) {
    engine->url = url;
    EXPECT_EQ(Download(), 0u) << url;
    // The logs keep growing over the three downloads of this loop, so back() picks the entry of
    // the latest one.
    EXPECT_EQ(http.connects.back().second, port) << url;
    EXPECT_EQ(http.requests.back().secure, std::string(url).starts_with("https")) << url;
  }
}

TEST_F(HttpDownloadTest, BodyIsReadInBlocksWithAReportAfterEach) {
  script.contentLength = 600000;
  script.available = {600000};
  EXPECT_EQ(Download(), 0u);
  // 600000 bytes are two full blocks of 262144 and a rest of 75712.
  EXPECT_EQ(http.readSizes, (std::vector<size_t>{262144, 262144, 75712}));
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  for (const auto& r : reports) seen.emplace_back(r.done, r.todo);
  // With a known length a report of 0 goes out before the first block, which makes four reports
  // for three reads.
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{
                      {0, 600000}, {262144, 600000}, {524288, 600000}, {600000, 600000}}));
  EXPECT_EQ(file.data, http.body);
  EXPECT_TRUE(file.closed);
  EXPECT_TRUE(file.kept);
}

TEST_F(HttpDownloadTest, NoContentLengthLeavesTodoAtZero) {
  script.available = {1000, 70000, 5};
  EXPECT_EQ(Download(), 0u);
  // One report for each of the three pieces and none at 0 beforehand, as there is no size to
  // announce. The last count is 1000 + 70000 + 5 = 71005.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports.back().done, 71005u);
  for (const auto& r : reports) EXPECT_EQ(r.todo, 0u);
}

// Pauses double from one second and stop at 30 instead of 32. Six pauses mean seven tries, after
// which the last error is the result.
TEST_F(HttpDownloadTest, RetrySchedules) {
  struct Case {
    const char* name;
    std::deque<uint32_t> sends;
    std::deque<uint32_t> receives;
    uint32_t result;
    std::vector<uint32_t> pauses;
    // A failed send is repeated on the same request, while a failed receive needs a new one, so
    // this is one more than the number of receives that were retried.
    size_t requestsOpened;
  };
  // The mixed case in order: send 12029, receive 12002, send 12175, receive 12002 twice, send
  // 12030 twice. The first six failures use up the six pauses whatever their kind, the seventh
  // ends the run, and the three failed receives bring the requests to four.
  const Case cases[] = {
      {"name resolution fails three times", {12007, 12007, 12007}, {}, 0, {1000, 2000, 4000}, 1},
      {"send fails with 12007 seven times",
       {12007, 12007, 12007, 12007, 12007, 12007, 12007},
       {},
       12007,
       {1000, 2000, 4000, 8000, 16000, 30000},
       1},
      {"invalid server response ends at once", {}, {12152}, 12152, {}, 1},
      {"a failed receive reopens the request", {}, {12002, 12030}, 0, {1000, 2000}, 3},
      {"mixed send and receive failures share the count",
       {12029, 0, 12175, 0, 0, 12030, 12030},
       {12002, 12002, 12002},
       12030,
       {1000, 2000, 4000, 8000, 16000, 30000},
       4},
      {"a failure outside the list is not retried", {12005}, {}, 12005, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    script.sendResults = c.sends;
    script.receiveResults = c.receives;
    EXPECT_EQ(Download(), c.result);
    EXPECT_EQ(sleeps, c.pauses);
    EXPECT_EQ(http.requests.size(), c.requestsOpened);
    // The file is created after a good response has come, so a run that fails before that leaves
    // nothing behind.
    EXPECT_EQ(file.created, c.result == 0);
  }
}

TEST_F(HttpDownloadTest, ErrorStatusIsAFailureAndNothingIsWritten) {
  for (uint32_t status : {404u, 403u, 500u, 503u}) {
    script.status = status;
    // The error page has a body too, so the checks below would notice if it were stored or
    // reported as progress.
    script.contentLength = 20;
    script.available = {20};
    reports.clear();
    // The engine is the same for all four statuses; without an empty record the message of the
    // previous status would still be there.
    engine->record = ActionResult{};
    EXPECT_EQ(Download(), status);
    EXPECT_FALSE(file.created);
    EXPECT_TRUE(reports.empty());
    EXPECT_NE(engine->record.message.find(std::to_string(status)), std::string::npos);
  }
}

TEST_F(HttpDownloadTest, ShortOrBrokenBodiesFailWith12030AndDiscardTheFile) {
  struct Case {
    const char* name;
    // Left empty, the response has no Content-Length, so the time-out case cannot fail by a
    // missing count of bytes and has to fail by the error itself.
    std::optional<uint64_t> length;
    std::deque<size_t> available;
    uint32_t endError;
    std::optional<size_t> failingRead;
  };
  const Case cases[] = {
      {"body shorter than its Content-Length", 1000, {500}, 0, {}},
      {"connection fails while waiting for data", 1000, {500}, 12030, {}},
      {"a time-out inside the body", {}, {500}, 12002, {}},
      {"a read fails", 600000, {600000}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    script.contentLength = c.length;
    script.available = c.available;
    script.endError = c.endError;
    script.failingRead = c.failingRead;
    // Whatever broke the body, the caller sees one code: the scripted 12002 comes back as 12030 as
    // well.
    EXPECT_EQ(Download(), 12030u);
    // Unlike an error status, these responses began well, so there is a file, and it has to be
    // thrown away.
    EXPECT_TRUE(file.created);
    EXPECT_FALSE(file.kept);
    EXPECT_TRUE(file.destroyed);
    EXPECT_FALSE(engine->record.message.empty());
  }
}

TEST_F(HttpDownloadTest, FileErrorsComeBackAsTheirWindowsCodes) {
  createError = 5;
  EXPECT_EQ(Download(), 5u);

  Fresh();
  writeError = 112;
  // The limit lies inside the second block: the first 262144 bytes fit, 524288 do not.
  writeLimit = 300000;
  script.contentLength = 600000;
  script.available = {600000};
  EXPECT_EQ(Download(), 112u);
  EXPECT_FALSE(file.kept);
  EXPECT_TRUE(file.destroyed);
  // The block that failed went on to be written after it was reported; the whole file never was.
  EXPECT_EQ(reports.back().done, 524288u);
}

TEST_F(HttpDownloadTest, Sha256IsCheckedWhileStreaming) {
  script.available = {600000};
  // A well-formed digest that does not match the body, so the failure comes from the comparison
  // and not from the format.
  engine->expectedSha256 = std::string(64, 'a');
  EXPECT_EQ(Download(), 23u);
  EXPECT_FALSE(file.kept);
  EXPECT_NE(engine->record.message.find("integrity"), std::string::npos);

  Fresh();
  script.available = {600000};
  // The fake body is 'a'..'z' repeated; its digest is what the engine must find.
  std::string body;
  // This has to stay in step with the pattern the fake session produces, or the digest is that of
  // another body.
  for (size_t i = 0; i < 600000; ++i) body.push_back(static_cast<char>('a' + i % 26));
  platform::Sha256 digest;
  digest.Update(body.data(), body.size());
  engine->expectedSha256 = digest.HexDigest();
  EXPECT_EQ(Download(), 0u);
  EXPECT_TRUE(file.kept);
}

TEST_F(HttpDownloadTest, CancelEndsTheRunWith1602AndKeepsNoFile) {
  // During a retry pause, and between two blocks of the body.
  for (const bool inBody : {false, true}) {
    SCOPED_TRACE(inBody ? "body" : "pause");
    Fresh();
    // One failed send gives both rounds a retry pause; in the first round the flag is set during
    // it, in the second the pause passes without effect.
    script.sendResults = {12002};
    script.contentLength = 600000;
    script.available = {600000};
    engine->dependencies.sleep = [this, inBody](uint32_t, const std::atomic<bool>&) {
      if (!inBody) engine->cancelRequested = true;
    };
    engine->onProgress = [this, inBody](const ActionResult& record) {
      // The report at 0 is skipped, so the flag is set after the first block and exactly one read
      // is logged.
      if (inBody && record.done > 0) engine->cancelRequested = true;
    };
    EXPECT_EQ(Download(), 1602u);
    EXPECT_FALSE(file.kept);
    // A cancelled run is told by its code alone and carries no error text.
    EXPECT_EQ(engine->record.message, "");
    EXPECT_EQ(http.readSizes.size(), inBody ? 1u : 0u);
  }
}

TEST_F(HttpDownloadTest, OnlyTheWholeFileInPlaceIsASuccess) {
  // A part of the file for a request without Range.
  script.status = 206;
  script.contentLength = 500;
  script.available = {500};
  EXPECT_EQ(Download(), 12152u);
  EXPECT_FALSE(file.created);

  // The folder went (a clean-up) before the file could take its name.
  Fresh();
  script.available = {500};
  // The body arrives completely, and just the last step, giving the file its final name, fails.
  // Its code has to become the result.
  file.keepError = 3;
  EXPECT_EQ(Download(), 3u);
  EXPECT_FALSE(file.kept);
  EXPECT_NE(engine->record.message.find("moved into place"), std::string::npos);
}

TEST_F(HttpDownloadTest, UnusableUrlsFailBeforeAnyConnection) {
  for (const char* url : {"", "ftp://h.amazonaws.com/x?x-amz-algorithm=1", "not a url", "https://:99/x"}) {
    engine->url = url;
    const uint32_t result = Download();
    EXPECT_TRUE(result == 12005 || result == 12006) << url << " " << result;
  }
  EXPECT_TRUE(http.connects.empty());
}

TEST_F(HttpDownloadTest, RunReportsOnceWithTheCompletionDocument) {
  std::promise<ActionResult> completed;
  engine->onComplete = [&completed](const ActionResult& record) { completed.set_value(record); };
  // "/" only, so the path reads the same inside the JSON document.
  std::string folder = ::testing::TempDir() + "vrh-engine-run";
  std::replace(folder.begin(), folder.end(), '\\', '/');
  script.available = {10};
  ASSERT_TRUE(engine->Start(kSignedUrl, folder + "/setup.zip", "cb"));
  const ActionResult record = completed.get_future().get();
  EXPECT_EQ(record.result, 0u);
  EXPECT_EQ(record.cbid, "cb");
  EXPECT_EQ(record.name, "UtlDwldFile");
  EXPECT_EQ(record.jsp, "onDownloadProgress");
  EXPECT_EQ(record.message, CompletionDocument(folder + "/setup.zip", kSignedUrl));
  EXPECT_EQ(record.message, "{\"des\":\"" + folder + "/setup.zip\",\"url\":\"" + kSignedUrl + "\"}");
  EXPECT_FALSE(engine->running.load());
  WaitForWorkers(engine->workers);
  EXPECT_EQ(engine->workers.Running(), 0);
}

TEST_F(HttpDownloadTest, StartWhileRunningLeavesTheRunningDownloadAlone) {
  // The worker waits in its first retry pause until the second Start has been refused.
  std::promise<void> paused;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  engine->dependencies.sleep = [&paused, released](uint32_t, const std::atomic<bool>&) {
    paused.set_value();
    released.wait();
  };
  std::promise<ActionResult> completed;
  engine->onComplete = [&completed](const ActionResult& record) { completed.set_value(record); };
  script.sendResults = {12002};
  script.available = {10};
  const std::string folder = ::testing::TempDir() + "vrh-engine-busy";
  ASSERT_TRUE(engine->Start(kSignedUrl, folder + "/setup.zip", "first"));
  paused.get_future().wait();
  engine->cancelRequested.exchange(true);
  EXPECT_FALSE(engine->Start("https://other.amazonaws.com/x?x-amz-algorithm=1", folder + "/other.zip", "second"));
  EXPECT_TRUE(engine->cancelRequested.load());
  release.set_value();
  const ActionResult record = completed.get_future().get();
  EXPECT_EQ(record.cbid, "first");
  // The flag the refused start left alone ends the first download once its pause is over.
  EXPECT_EQ(record.result, 1602u);
  EXPECT_EQ(record.message, "");
  WaitForWorkers(engine->workers);
  EXPECT_EQ(engine->workers.Running(), 0);
}

}  // namespace
