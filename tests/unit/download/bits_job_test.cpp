// The background transfer loop against a scripted job and a recorded sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "diagnostics/logger.h"
#include "download/download_engine.h"
#include "download/download_headers.h"
#include "platform/transfer_service.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::TransferProgress;

constexpr uint32_t Q = platform::kJobQueued, C = platform::kJobConnecting, T = platform::kJobTransferring,
                   S = platform::kJobSuspended, E = platform::kJobError, TE = platform::kJobTransientError,
                   DONE = platform::kJobTransferred, CANCELLED = platform::kJobCancelled;
constexpr int32_t kRpcUnavailable = static_cast<int32_t>(0x800706BAu);

// What the job answers, poll by poll.
struct JobScript {
  std::deque<uint32_t> states;        // one per GetState; when used up GetState fails
  std::deque<TransferProgress> progress;  // one per GetProgress; the last one repeats
  int32_t errorResult = 0;            // GetError's result
  platform::TransferError error{ErrorFromHresult(static_cast<int32_t>(0x80190194u)),
                                "The server returned HTTP status 404 (Not Found)."};
  int32_t completeResult = 0;
  std::string completeWrites;         // Complete puts this file at the destination
  int32_t createServiceResult = 0;
  int32_t createJobResult = 0;
  bool waitsForChanges = false;       // WaitWhileInState is there (else: not implemented)
};

struct JobLog {
  std::vector<std::string> calls;
  std::string name, url, path, headers;
  int resumes = 0;
  std::vector<std::pair<uint32_t, uint32_t>> waits;  // state, ms
};

class FakeJob : public platform::TransferJob {
 public:
  FakeJob(JobScript& script, JobLog& log) : script_(script), log_(log) {}
  ErrorValue AddFile(const std::string& url, const std::string& path) override {
    log_.url = url;
    log_.path = path;
    return Note("AddFile");
  }
  ErrorValue SetProxy(const platform::ProxySetting&) override { return Note("SetProxy"); }
  ErrorValue SetCustomHeaders(const std::string& headers) override {
    log_.headers = headers;
    return Note("SetCustomHeaders");
  }
  ErrorValue Resume() override {
    ++log_.resumes;
    return Note("Resume");
  }
  ErrorValue GetState(uint32_t& state) override {
    if (script_.states.empty()) return ErrorFromHresult(kRpcUnavailable);
    state = script_.states.front();
    script_.states.pop_front();
    return {};
  }
  ErrorValue WaitWhileInState(uint32_t state, uint32_t ms, const std::atomic<bool>&) override {
    if (!script_.waitsForChanges) return platform::kTransferNotImplemented;
    log_.waits.emplace_back(state, ms);
    return {};
  }
  ErrorValue GetProgress(TransferProgress& progress) override {
    if (script_.progress.empty()) return ErrorFromHresult(static_cast<int32_t>(0x80004005u));
    progress = script_.progress.front();
    if (script_.progress.size() > 1) script_.progress.pop_front();
    return {};
  }
  ErrorValue GetError(platform::TransferError& error) override {
    if (script_.errorResult < 0) return ErrorFromHresult(script_.errorResult);
    error = script_.error;
    return {};
  }
  ErrorValue Complete() override {
    Note("Complete");
    if (script_.completeResult == 0 && !script_.completeWrites.empty()) {
      std::ofstream(log_.path, std::ios::binary) << script_.completeWrites;
    }
    return ErrorFromHresult(script_.completeResult);
  }
  ErrorValue Cancel() override { return Note("Cancel"); }
  // Like the background service of Windows: files are handed over unhashed.
  ErrorValue HashWhileWriting() override { return platform::kTransferNotImplemented; }
  ErrorValue GetFileSha256(std::string& hexDigest) override {
    hexDigest.clear();
    return platform::kTransferNotImplemented;
  }

 private:
  ErrorValue Note(const std::string& call) {
    log_.calls.push_back(call);
    return {};
  }
  JobScript& script_;
  JobLog& log_;
};

class FakeService : public platform::TransferService {
 public:
  FakeService(JobScript& script, JobLog& log) : script_(script), log_(log) {}
  ErrorValue CreateJob(const std::string& name, std::unique_ptr<platform::TransferJob>& job) override {
    log_.name = name;
    if (script_.createJobResult < 0) return ErrorFromHresult(script_.createJobResult);
    job = std::make_unique<FakeJob>(script_, log_);
    return ErrorValue{};
  }

 private:
  JobScript& script_;
  JobLog& log_;
};

struct LogLine {
  std::string level, message;
  bool operator==(const LogLine&) const = default;
};

class BitsJobTest : public ::testing::Test {
 protected:
  JobScript script;
  JobLog job;
  std::vector<uint32_t> sleeps;
  std::vector<ActionResult> reports;
  std::vector<ActionResult> completions;
  std::shared_ptr<DownloadEngine> engine;
  size_t logStart = 0;
  fs::path folder;

  void SetUp() override {
    // The log keeps its entries (debug ones too) once it is initialised.
    static const bool logging = [] {
      const fs::path logs = fs::path(::testing::TempDir()) / ("vrh-bits-logs-" + std::to_string(::getpid()));
      SetTestEnv("VRH_LOG_DIR", logs.string());
      SetTestEnv("VRH_LOG_LEVEL", "Debug");
      return Logger::Initialize(logs.string(), "bits-job-test");
    }();
    ASSERT_TRUE(logging);
    folder = fs::path(::testing::TempDir()) / ("vrh-bits-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    DownloadDependencies deps;
    deps.createTransferService = [this](std::unique_ptr<platform::TransferService>& service) {
      if (script.createServiceResult < 0) return ErrorFromHresult(script.createServiceResult);
      service = std::make_unique<FakeService>(script, job);
      return ErrorValue{};
    };
    deps.sleep = [this](uint32_t ms, const std::atomic<bool>&) { sleeps.push_back(ms); };
    engine = std::make_shared<DownloadEngine>(deps);
    engine->url = "http://127.0.0.1:9/setup.zip";
    engine->destinationPath = (folder / "setup.zip").string();
    engine->record.cbid = "7";
    engine->onProgress = [this](const ActionResult& r) { reports.push_back(r); };
    engine->onComplete = [this](const ActionResult& r) { completions.push_back(r); };
    logStart = Logger::GetRecentEntries(-1, true).size();
  }
  void TearDown() override { fs::remove_all(folder); }

  const ActionResult& Run(Clock::time_point t0 = Clock::now()) {
    engine->RunBitsJob(t0);
    EXPECT_EQ(completions.size(), 1u);
    return completions.back();
  }

  std::vector<LogLine> Logged() {
    std::vector<LogLine> lines;
    const auto entries = Logger::GetRecentEntries(-1, true);
    for (size_t i = logStart; i < entries.size(); ++i) {
      if (entries[i].category == "Engine.Download") lines.push_back({entries[i].level, entries[i].message});
    }
    return lines;
  }

  static std::vector<std::pair<uint64_t, uint64_t>> DoneTodo(const std::vector<ActionResult>& records) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const auto& r : records) out.emplace_back(r.done, r.todo);
    return out;
  }

  // The pauses of n resumes of the SUSPENDED/ERROR branch, each followed by the poll pause.
  static std::vector<uint32_t> ErrorPauses(int n) {
    std::vector<uint32_t> out;
    for (int i = 1; i <= n; ++i) {
      out.push_back(std::min<uint32_t>(1000u << std::min(i, 10), 60000));
      out.push_back(500);
    }
    return out;
  }
};

TEST_F(BitsJobTest, SetsUpOneJobAndReportsWhileQueuedAndConnecting) {
  script.states = {Q, Q, Q, C, T, DONE};
  script.progress = {{1000, 1000}};
  const ActionResult& done = Run();

  EXPECT_EQ(job.name, "Vornhal: BITS Download");
  EXPECT_EQ(job.url, engine->url);
  EXPECT_EQ(job.path, engine->destinationPath);
  EXPECT_EQ(job.headers, DownloadHeaders());
  EXPECT_EQ(job.calls, (std::vector<std::string>{"AddFile", "SetCustomHeaders", "Resume", "Complete"}));
  EXPECT_EQ(DoneTodo(reports), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1000, 1000}}));
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{500, 500, 500, 500}));
  const auto lines = Logged();
  ASSERT_GE(lines.size(), 4u);
  const std::vector<LogLine> states(lines.begin(), lines.begin() + 4);
  EXPECT_EQ(states, (std::vector<LogLine>{{"DEBUG", "BITS state QUEUED"}, {"DEBUG", "BITS state QUEUED"},
                                          {"DEBUG", "BITS state QUEUED"}, {"DEBUG", "BITS state CONNECTING"}}));
  EXPECT_EQ(done.result, 0u);
  EXPECT_EQ(done.message, CompletionDocument(engine->destinationPath, engine->url));
  EXPECT_FALSE(engine->running.load());
}

TEST_F(BitsJobTest, AServiceThatWaitsForChangesPausesTheWaitingPollsItself) {
  script.states = {Q, C, C, T, DONE};
  script.progress = {{1000, 1000}};
  script.waitsForChanges = true;
  EXPECT_EQ(Run().result, 0u);
  EXPECT_EQ(job.waits, (std::vector<std::pair<uint32_t, uint32_t>>{{Q, 500}, {C, 500}, {C, 500}}));
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(DoneTodo(reports), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {0, 0}, {0, 0}, {1000, 1000}}));
}

TEST_F(BitsJobTest, UnknownTotalReportsEveryPollWithAllBitsSet) {
  script.states = {T, T, T, DONE};
  script.progress = {{platform::kTransferSizeUnknown, 100}, {platform::kTransferSizeUnknown, 200},
                     {platform::kTransferSizeUnknown, 300}, {300, 300}};
  Run();
  constexpr uint64_t all = 18446744073709551615u;
  EXPECT_EQ(DoneTodo(reports), (std::vector<std::pair<uint64_t, uint64_t>>{{100, all}, {200, all}, {300, all}}));
  EXPECT_TRUE(sleeps.empty());  // bytes flowing: no pause between polls
}

TEST_F(BitsJobTest, ReportsOnlyWhenThePerMilleRises) {
  script.states = {T, T, T, T, DONE};
  script.progress = {{1000000, 500}, {1000000, 1000}, {1000000, 1500}, {1000000, 2000}};
  Run();
  EXPECT_EQ(DoneTodo(reports),
            (std::vector<std::pair<uint64_t, uint64_t>>{{500, 1000000}, {1000, 1000000}, {2000, 1000000}}));
}

TEST_F(BitsJobTest, CancellationWhileTransferringCancelsTheJob) {
  script.states = {T, T, T, T};
  script.progress = {{1000, 100}, {1000, 200}, {1000, 300}};
  engine->onProgress = [this](const ActionResult& r) {
    reports.push_back(r);
    if (reports.size() == 2) engine->cancelRequested.store(true);
  };
  const ActionResult& done = Run();
  EXPECT_EQ(done.result, 1602u);
  EXPECT_EQ(done.message, "");
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_EQ(job.calls.back(), "Cancel");
  EXPECT_EQ(sleeps, std::vector<uint32_t>{500});
}

TEST_F(BitsJobTest, JobStuckInErrorIsResumedTwentyTimesThenGivesUp) {
  struct Case {
    const char* name;
    uint32_t state;
    int32_t errorResult;
    int32_t code;
    std::string description;
    uint32_t result;
    std::string message;
    std::string logged;
    std::string firstNotice;
  };
  const int32_t unavailable = static_cast<int32_t>(0x801901F7u);  // HTTP 503
  const Case cases[] = {
      {"error with a description", E, 0, unavailable, "The server returned HTTP status 503 (Service Unavailable).", 503,
       "The server returned HTTP status 503 (Service Unavailable).",
       "The server returned HTTP status 503 (Service Unavailable)., hr=0x801901F7",
       "The server answered 503; trying again in 2 s (attempt 1 of 20)"},
      {"error without a description", E, 0, unavailable, "", 503, "ERROR: Unknown error in the downloader",
       "ERROR: Unknown error in the downloader, hr=0x801901F7",
       "The server answered 503; trying again in 2 s (attempt 1 of 20)"},
      {"suspended without error details", S, static_cast<int32_t>(0x8020000Fu), 0, "", 1604,
       "ERROR: Download failed (permissions or network issue)", "ERROR: Download failed (permissions or network issue)",
       "The download was interrupted; trying again in 2 s (attempt 1 of 20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script = JobScript{};
    job = JobLog{};
    sleeps.clear();
    reports.clear();
    completions.clear();
    script.states = std::deque<uint32_t>(22, c.state);  // the 22nd poll is taken as cancelled
    script.errorResult = c.errorResult;
    script.error = {ErrorFromHresult(c.code), c.description};
    const ActionResult& done = Run();

    std::vector<uint32_t> expected = ErrorPauses(20);
    EXPECT_EQ(std::vector<uint32_t>(expected.begin(), expected.begin() + 12),
              (std::vector<uint32_t>{2000, 500, 4000, 500, 8000, 500, 16000, 500, 32000, 500, 60000, 500}));
    expected.push_back(500);  // the poll that records the error
    expected.push_back(500);  // the cancelled poll
    EXPECT_EQ(sleeps, expected);
    EXPECT_EQ(job.resumes, 21);
    EXPECT_EQ(job.calls.back(), "Cancel");
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(done.message, c.message);
    // Every resume is announced before its pause; the completion carries none of it.
    ASSERT_EQ(reports.size(), 20u);
    EXPECT_EQ(reports[0].message, c.firstNotice);
    EXPECT_NE(reports[19].message.find("trying again in 60 s (attempt 20 of 20)"), std::string::npos);
    const auto lines = Logged();
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], (LogLine{"WARN", c.firstNotice}));
    EXPECT_EQ(lines.back(), (LogLine{"ERROR", c.logged}));
  }
}

// Errors no resume can mend end the run at once (a full disk, no right to write) or after two
// resumes (an answer that says no), with the same completion as after the whole schedule.
TEST_F(BitsJobTest, DefiniteFailuresGiveUpWithoutTheWholeSchedule) {
  struct Case {
    int32_t code;
    std::string description;
    int resumes;  // resumes before giving up
    uint32_t result;
  };
  const Case cases[] = {
      {static_cast<int32_t>(0x80070070u), "There is not enough space on the disk.", 0, 112},
      {static_cast<int32_t>(0x80070005u), "Access is denied.", 0, 5},
      {static_cast<int32_t>(0x80190194u), "The server returned HTTP status 404 (Not Found).", 2, 404},
      {static_cast<int32_t>(0x8019019Au), "The server returned HTTP status 410 (Gone).", 2, 410},
      {static_cast<int32_t>(0x80190191u), "The server returned HTTP status 401 (Unauthorized).", 2, 401},
      {static_cast<int32_t>(0x80190193u), "The server returned HTTP status 403 (Forbidden).", 2, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    SetUp();
    script = JobScript{};
    job = JobLog{};
    sleeps.clear();
    reports.clear();
    completions.clear();
    script.states = std::deque<uint32_t>(30, E);
    script.error = {ErrorFromHresult(c.code), c.description};
    const ActionResult& done = Run();
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(done.message, c.description);
    EXPECT_EQ(job.resumes, 1 + c.resumes);
    EXPECT_EQ(job.calls.back(), "Cancel");
    std::vector<uint32_t> expected = ErrorPauses(c.resumes);
    expected.insert(expected.end(), {500, 500});
    EXPECT_EQ(sleeps, expected);
    EXPECT_EQ(reports.size(), static_cast<size_t>(c.resumes));
  }
  // Answers that may change soon keep the whole schedule.
  for (const uint32_t status : {408u, 429u, 500u, 502u}) {
    SCOPED_TRACE(status);
    SetUp();
    script = JobScript{};
    job = JobLog{};
    completions.clear();
    script.states = std::deque<uint32_t>(22, E);
    script.error = {ErrorFromHttpStatus(status), "no"};
    EXPECT_EQ(Run().result, status);
    EXPECT_EQ(job.resumes, 21);
  }
}

TEST_F(BitsJobTest, TwentyOneTransientErrorsEndWith1460AndCancelTheJob) {
  script.states = std::deque<uint32_t>(21, TE);
  script.error = {ErrorFromHresult(static_cast<int32_t>(0x80072EFEu)),
                  "The connection with the server was reset or terminated."};
  const ActionResult& done = Run();
  EXPECT_EQ(done.result, 1460u);
  EXPECT_EQ(done.message,
            "Too many transient errors, aborting download 0x80072EFE. The connection with the server was reset or "
            "terminated.");
  std::vector<uint32_t> expected;
  for (int n = 0; n < 20; ++n) {
    expected.push_back(std::min<uint32_t>(1000u << std::min(n, 10), 60000));
    expected.push_back(500);
  }
  expected.push_back(500);  // the 21st error: given up without another pause and resume
  EXPECT_EQ(std::vector<uint32_t>(expected.begin(), expected.begin() + 8),
            (std::vector<uint32_t>{1000, 500, 2000, 500, 4000, 500, 8000, 500}));
  EXPECT_EQ(sleeps, expected);
  EXPECT_EQ(job.resumes, 21);
  EXPECT_EQ(job.calls.back(), "Cancel");  // its temporary file must not stay behind
  EXPECT_TRUE(engine->cancelRequested.load());
  ASSERT_EQ(reports.size(), 20u);
  EXPECT_EQ(reports[2].message, "The connection to the server was lost; trying again in 4 s (attempt 3 of 20)");
  for (const auto& line : Logged()) EXPECT_EQ(line.level, "WARN");
}

TEST_F(BitsJobTest, WaitingReportsNameTheReasonAndKeepTheBytesSoFar) {
  struct Case {
    int32_t code;
    std::string notice;
  };
  const Case cases[] = {
      {HresultFromWin32(12029), "The server cannot be reached; trying again in 1 s (attempt 1 of 20)"},
      {HresultFromWin32(12007), "The server's name cannot be found; trying again in 1 s (attempt 1 of 20)"},
      {HresultFromWin32(12002), "The server does not answer; trying again in 1 s (attempt 1 of 20)"},
      {HresultFromWin32(12030), "The connection to the server was lost; trying again in 1 s (attempt 1 of 20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    reports.clear();
    completions.clear();
    engine->record = ActionResult{};
    engine->cancelRequested = false;
    script.states = {T, TE, C, T, DONE};
    script.progress = {{1000, 400}, {1000, 1000}};
    script.error = {ErrorFromHresult(c.code), "x"};
    EXPECT_EQ(Run().result, 0u);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[1].message, c.notice);
    EXPECT_EQ(DoneTodo({reports[1]}), (std::vector<std::pair<uint64_t, uint64_t>>{{400, 1000}}));
    EXPECT_EQ(reports[2].message, "");  // connecting again: the wait is over
  }
}

TEST_F(BitsJobTest, OnlyTransfersThatGetFurtherKeepTransientErrorsBelowTheLimit) {
  struct Case {
    const char* name;
    uint64_t step;  // bytes each attempt gets past the one before (0: it starts over each time)
    uint32_t result;
  };
  const Case cases[] = {
      {"each attempt gets further", 10, 0},
      // A server that drops and ignores Range hands over the same bytes every time.
      {"each attempt starts over and ends at the same point", 0, 1460},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    completions.clear();
    sleeps.clear();
    engine->record = ActionResult{};
    engine->cancelRequested = false;
    script.states.clear();
    script.progress.clear();
    for (uint64_t i = 1; i <= 40; ++i) {
      script.states.push_back(T);
      script.progress.push_back({1000000, 10 + i * c.step});
      script.states.push_back(TE);
    }
    script.states.push_back(DONE);
    const ActionResult& done = Run();
    EXPECT_EQ(done.result, c.result);
  }
}

TEST_F(BitsJobTest, FailuresCancelTheJobSoNoTemporaryFileStays) {
  struct Case {
    const char* name;
    std::deque<uint32_t> states;  // when used up GetState fails
    int32_t completeResult;
    uint32_t result;
    std::string message;
  };
  const Case cases[] = {
      {"unknown state", {Q, 9}, 0, 1603, "Download interrupted, unknown state"},
      {"state cannot be read", {Q}, 0, 0x06BA, "Download state could not be read, 0x800706BA. "},
      {"file cannot be moved into place", {DONE}, static_cast<int32_t>(0x80070005u), 5,
       "Download could not be moved into place, 0x80070005. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    completions.clear();
    job.calls.clear();
    engine->record = ActionResult{};
    engine->cancelRequested = false;
    script.states = c.states;
    script.progress = {{3, 3}};
    script.completeResult = c.completeResult;
    const ActionResult& done = Run();
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(done.message, c.message);
    EXPECT_EQ(job.calls.back(), "Cancel");
  }
}

TEST_F(BitsJobTest, CompletionLineCarriesTheThroughput) {
  script.states = {DONE};
  script.progress = {{10000000, 10000000}};
  const ActionResult& done = Run(Clock::now() - std::chrono::milliseconds(8000));
  EXPECT_EQ(done.result, 0u);
  const auto lines = Logged();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].level, "INFO");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0].message, m, std::regex("BITS completed bytes=10000000, durationMs=(\\d+), "
                                                               "avgThroughputMbps=(.*)")));
  const int duration = std::stoi(m[1]);
  ASSERT_GE(duration, 8000);
  ASSERT_LT(duration, 8100);  // the run itself takes next to no time
  // 80 megabits in 8 s to 8.1 s, written with six decimals: 10.000000 down to 9.876543.
  ASSERT_TRUE(std::regex_match(m[2].str(), std::regex("\\d+\\.\\d{6}"))) << m[2];
  EXPECT_LE(std::stod(m[2]), 10.0);
  EXPECT_GT(std::stod(m[2]), 9.87);
}

TEST_F(BitsJobTest, SetUpFailuresCarryTheirCode) {
  struct Case {
    int32_t service, job;
    uint32_t result;
    std::string message;
  };
  const Case cases[] = {
      {static_cast<int32_t>(0x80080005u), 0, 5, "Download manager failed to create instance.0x80080005. "},
      {0, static_cast<int32_t>(0x80070008u), 8, "Download manager failed to create job, 0x80070008. "},
  };
  for (const Case& c : cases) {
    completions.clear();
    script.createServiceResult = c.service;
    script.createJobResult = c.job;
    const ActionResult& done = Run();
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(done.message, c.message);
  }
}

TEST_F(BitsJobTest, CompletedFileMustMatchTheExpectedDigest) {
  // sha256("abc")
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  struct Case {
    std::string content;
    uint32_t result;
    bool kept;
  };
  for (const Case& c : {Case{"abc", 0, true}, Case{"abd", 23, false}}) {
    SCOPED_TRACE(c.content);
    completions.clear();
    script.states = {DONE};
    script.progress = {{3, 3}};
    script.completeWrites = c.content;
    engine->expectedSha256 = abc;
    const ActionResult& done = Run();
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(fs::exists(engine->destinationPath), c.kept);
  }
}


}  // namespace
